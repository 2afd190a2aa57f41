// The endpoint-change events the watcher makes of the system's notifications: id rules, flow and
// role texts, and the flow cache that removals and look-ups use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/audio_tool/device_change.h"

namespace audio_tool {
namespace {

using Kind = EndpointNotification::Kind;

// A flow query that answers from a table and counts its calls.
struct FakeQuery {
  // Flow text by UTF-16 id. An id that is absent here makes the query return nullopt, which stands
  // for a device whose flow cannot be found.
  std::map<std::u16string, std::string> flows;
  // Ids in the order they were asked for, repeats included, so a look-up that should have come
  // from the cache shows up as an extra entry.
  std::vector<std::u16string> asked;
  // The returned function holds a pointer to this object, so the object must outlive it. Each call
  // of fn() gives a new function, but all of them write to the same list of asked ids.
  FlowQuery fn() {
    return [this](const std::u16string& id) -> std::optional<std::string> {
      asked.push_back(id);
      auto it = flows.find(id);
      if (it == flows.end()) return std::nullopt;
      return it->second;
    };
  }
};

// The defaults let a test name only the values its kind of notification needs. An id of nullopt is
// a notification that carries no id at all, which is different from an empty one.
EndpointNotification note(Kind kind, std::optional<std::u16string> id, int32_t flow = 0, int32_t role = 0,
                          uint32_t state = 0) {
  return EndpointNotification{kind, std::move(id), flow, role, state};
}

// An id is either converted to UTF-8 whole or refused. Nothing is trimmed or replaced: padding
// around a real id survives, while an id of white space alone, or one with an unpaired surrogate
// anywhere, gives no value.
TEST(DeviceChange, UsableIds) {
  const struct {
    std::u16string id;
    const char* utf8;  // nullptr: unusable
  } cases[] = {
      {u"{0.0.0.00000000}.{abc}", "{0.0.0.00000000}.{abc}"},
      {u"  padded\t", "  padded\t"},              // kept untrimmed
      {u"", nullptr},
      {u" \t\r\n", nullptr},
      {u"\u00A0\u2003\u3000\u2028\u0085", nullptr},  // Unicode white space only
      {u"\u200B", "\u200B"},                    // zero-width space is not white space
      {u"a\xD800", nullptr},                      // lone high surrogate at the end
      {u"\xDC00z", nullptr},                      // lone low surrogate
      {u"\xD800\x41", nullptr},                   // high surrogate without its pair
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},      // a pair
      {u"\u00E9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    auto id = usable_device_id(c.id);
    // The id is dereferenced for the message only when the check fails, which is just when it
    // holds a value. In the other branch the fallback text makes a missing id fail as a plain
    // mismatch instead of throwing.
    if (c.utf8 == nullptr)
      EXPECT_FALSE(id.has_value()) << *id;
    else
      EXPECT_EQ(id.value_or("<unusable>"), c.utf8);
  }
}

// The two texts treat unknown numbers differently. An unknown flow has no text, so no event can be
// made from it, while an unknown role keeps its number, as in role:3, and can still be reported.
TEST(DeviceChange, FlowAndRoleTexts) {
  EXPECT_EQ(data_flow_text(0), "render");
  EXPECT_EQ(data_flow_text(1), "capture");
  EXPECT_EQ(data_flow_text(2), "all");
  EXPECT_FALSE(data_flow_text(3).has_value());
  EXPECT_FALSE(data_flow_text(-1).has_value());
  EXPECT_EQ(role_text(0), "console");
  EXPECT_EQ(role_text(1), "multimedia");
  EXPECT_EQ(role_text(2), "communications");
  EXPECT_EQ(role_text(3), "role:3");
  EXPECT_EQ(role_text(-7), "role:-7");
}

TEST(DeviceChange, AddedDeviceIsQueriedOnceThenCached) {
  DeviceFlowCache cache;
  FakeQuery query{{{u"mic", "capture"}}, {}};
  EXPECT_EQ(device_change_event(note(Kind::Added, u"mic"), cache, query.fn()),
            (DeviceChangeEvent{"added", "mic", "capture", std::nullopt, std::nullopt}));
  // The notification's own flow is 0, which would read as render. The expected capture shows that
  // the flow comes from what the first event stored.
  EXPECT_EQ(device_change_event(note(Kind::StateChanged, u"mic", 0, 0, 8), cache, query.fn()),
            (DeviceChangeEvent{"stateChanged", "mic", "capture", std::nullopt, 8u}));
  EXPECT_EQ(query.asked, std::vector<std::u16string>{u"mic"});
}

// A removal takes its flow from the cache and drops the entry, so a repeated removal finds nothing
// and gives no event.
TEST(DeviceChange, RemovalUsesTheCachedFlowOnce) {
  DeviceFlowCache cache;
  cache.insert("spk", "render");
  // The table disagrees with the cache on purpose: a flow taken from the query would appear as
  // capture instead of render.
  FakeQuery query{{{u"spk", "capture"}}, {}};
  EXPECT_EQ(device_change_event(note(Kind::StateChanged, u"spk", 0, 0, 8), cache, query.fn()),
            (DeviceChangeEvent{"stateChanged", "spk", "render", std::nullopt, 8u}));
  EXPECT_EQ(device_change_event(note(Kind::Removed, u"spk"), cache, query.fn()),
            (DeviceChangeEvent{"removed", "spk", "render", std::nullopt, std::nullopt}));
  EXPECT_FALSE(device_change_event(note(Kind::Removed, u"spk"), cache, query.fn()));
  // A device that was never cached is not queried for its removal.
  EXPECT_FALSE(device_change_event(note(Kind::Removed, u"never"), cache, query.fn()));
  EXPECT_TRUE(query.asked.empty());
  EXPECT_EQ(cache.size(), 0u);
}

TEST(DeviceChange, UnknownFlowGivesNothingAndCachesNothing) {
  DeviceFlowCache cache;
  FakeQuery query;
  EXPECT_FALSE(device_change_event(note(Kind::Added, u"gone"), cache, query.fn()));
  EXPECT_FALSE(device_change_event(note(Kind::StateChanged, u"gone", 0, 0, 1), cache, query.fn()));
  // A failed look-up is not remembered, so the second notification for the same id asks again.
  EXPECT_EQ(query.asked.size(), 2u);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(DeviceChange, UnusableIdsAreDroppedWithoutAQuery) {
  DeviceFlowCache cache;
  // The blank id is put in both the cache and the query table, so only the check of the id itself
  // can stop an event.
  cache.insert(" ", "render");  // even a cached blank id is not reported
  FakeQuery query{{{u" ", "render"}}, {}};
  for (Kind kind : {Kind::Added, Kind::Removed, Kind::StateChanged}) {
    for (const auto& id : std::vector<std::optional<std::u16string>>{std::nullopt, u"", u" ", u"\u3000", u"x\xD800"})
      EXPECT_FALSE(device_change_event(note(kind, id, 0, 0, 1), cache, query.fn()));
  }
  EXPECT_TRUE(query.asked.empty());
  // The entry is still there after the Removed round, so the id is refused before the cache is
  // touched.
  EXPECT_EQ(cache.size(), 1u);
}

// A default change carries its own flow, so it neither reads the cache nor asks the query. A
// missing or blank id still gives an event, one without a device id, whereas the other kinds drop
// such a notification.
TEST(DeviceChange, DefaultChanges) {
  DeviceFlowCache cache;
  FakeQuery query;
  const struct {
    EndpointNotification in;
    // Here nullopt means that no event is made, as for flows other than 0 and 1.
    std::optional<DeviceChangeEvent> out;
  } cases[] = {
      {note(Kind::DefaultChanged, u"spk", 0, 0), DeviceChangeEvent{"defaultChanged", "spk", "render", "console", {}}},
      {note(Kind::DefaultChanged, u"mic", 1, 2),
       DeviceChangeEvent{"defaultChanged", "mic", "capture", "communications", {}}},
      {note(Kind::DefaultChanged, u"spk", 0, 1),
       DeviceChangeEvent{"defaultChanged", "spk", "render", "multimedia", {}}},
      {note(Kind::DefaultChanged, u"spk", 0, 3), DeviceChangeEvent{"defaultChanged", "spk", "render", "role:3", {}}},
      {note(Kind::DefaultChanged, std::nullopt, 0, 0),
       DeviceChangeEvent{"defaultChanged", std::nullopt, "render", "console", {}}},
      {note(Kind::DefaultChanged, u"  ", 1, 0),
       DeviceChangeEvent{"defaultChanged", std::nullopt, "capture", "console", {}}},
      {note(Kind::DefaultChanged, u"spk", 2, 0), std::nullopt},  // eAll
      {note(Kind::DefaultChanged, u"spk", 3, 0), std::nullopt},
      {note(Kind::DefaultChanged, u"spk", -1, 0), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(device_change_event(c.in, cache, query.fn()), c.out);
  EXPECT_TRUE(query.asked.empty());
  EXPECT_EQ(cache.size(), 0u);
}

TEST(DeviceChange, IdsAreComparedExactly) {
  DeviceFlowCache cache;
  cache.insert("Spk", "render");
  FakeQuery query;
  EXPECT_FALSE(device_change_event(note(Kind::Removed, u"spk"), cache, query.fn()));
  EXPECT_FALSE(device_change_event(note(Kind::Removed, u" Spk"), cache, query.fn()));
  // The entry survived the two misses above, which differ from it only in letter case and in a
  // leading space.
  EXPECT_TRUE(device_change_event(note(Kind::Removed, u"Spk"), cache, query.fn()));
}

}  // namespace
}  // namespace audio_tool
