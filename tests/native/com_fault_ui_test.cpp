// A fault at every COM call of every UI Automation query, and of getSelection with its copy
// fallback: each fault gives the query's value, its fallback value, or the value with the piece it
// could not read left out (com_fault_sweep.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "com_fault_sweep.h"
#include "platform/uia.h"
#include "windows/ui_auto/focus_jobs.h"
#include "windows/ui_auto/focus_text_context.h"
#include "windows/ui_auto/selection_jobs.h"
#include "windows/ui_auto/tree_jobs.h"
#include "windows/ui_auto/tree_walk.h"
#include "winsim/control_clipboard.h"
#include "winsim/control_foreground.h"
#include "winsim/control_input.h"
#include "winsim/control_process.h"
#include "winsim/control_uia.h"

namespace ui_auto {
void PrintTo(const TreeNode& n, std::ostream* os) { *os << "{" << n.name << ", " << n.depth << ", " << n.text.value_or("-") << "}"; }
}  // namespace ui_auto

namespace {

using namespace com_faults;
using winsim::UiaElementSpec;

constexpr int kEditorPid = 5120;

UiaElementSpec spec(std::u16string name, CONTROLTYPEID type) {
  UiaElementSpec s;
  s.name = std::move(name);
  s.control_type = type;
  s.process_id = kEditorPid;
  return s;
}

// A window of editor.exe holding a toolbar with one button and a focused edit field whose value is
// "hello world" with "world" selected; another application's window beside it.
void focused_editor() {
  winsim::set_process({kEditorPid, u"\\Device\\HarddiskVolume2\\Apps\\editor.exe", 0, u"editor.exe"});
  winsim::uia_add(winsim::kUiaRoot, spec(u"Other", UIA_WindowControlTypeId));
  const auto window = winsim::uia_add(winsim::kUiaRoot, spec(u"Editor", UIA_WindowControlTypeId));
  const auto toolbar = winsim::uia_add(window, spec(u"Toolbar", UIA_GroupControlTypeId));
  auto bold = spec(u"Bold", UIA_ButtonControlTypeId);
  bold.help_text = u"Makes the text bold";
  winsim::uia_add(toolbar, bold);
  auto edit = spec(u"Text", UIA_EditControlTypeId);
  edit.value = u"hello world";
  edit.help_text = u"Type here";
  edit.text = winsim::UiaText{u"hello world", {u"hello world"}, {u"world"}};
  winsim::uia_set_focus(winsim::uia_add(window, edit));
}

// The focus on a pane of editor.exe that has no Text pattern of its own: the selection is found by
// the search below it, in the document that holds a paragraph with a Text pattern too.
void focused_pane() {
  winsim::set_process({kEditorPid, u"\\Device\\HarddiskVolume2\\Apps\\editor.exe", 0, u"editor.exe"});
  const auto window = winsim::uia_add(winsim::kUiaRoot, spec(u"Editor", UIA_WindowControlTypeId));
  const auto pane = winsim::uia_add(window, spec(u"Pane", UIA_PaneControlTypeId));
  auto document = spec(u"Document", UIA_DocumentControlTypeId);
  document.text = winsim::UiaText{u"hello world", {u"hello world"}, {u"world"}};
  const auto doc = winsim::uia_add(pane, document);
  auto paragraph = spec(u"Paragraph", UIA_TextControlTypeId);
  paragraph.text = winsim::UiaText{u"hello world", {u"hello world"}, {}};
  winsim::uia_add(doc, paragraph);
  winsim::uia_set_focus(pane);
}

// A job on a fresh thread, as the blocking pool runs it; its standard error is not looked at. COM
// stays initialised on a pool thread that ran a job, for the thread's life: once, in the
// multithreaded apartment (or not at all when that failed); the thread then ends.
template <class F>
auto on_pool_thread(F job) {
  std::optional<decltype(job())> result;
  std::thread([&] {
    result.emplace(job());
    const winsim::ThreadApartment apartment = winsim::current_apartment();
    EXPECT_TRUE(apartment == winsim::ThreadApartment{} || apartment == (winsim::ThreadApartment{winsim::Apartment::MTA, 1}))
        << "the pool thread's apartment: " << static_cast<int>(apartment.model) << "/" << apartment.inits;
    winsim::enter_apartment(winsim::Apartment::None);
  }).join();
  return std::move(*result);
}

// The calls whose failure leaves a job without automation, the root, the focused element or the
// walker: the query then gives its fallback.
bool loses_automation(const Fault& f) {
  const std::string b = f.call.substr(0, f.call.find('@'));
  return b == "CoInitializeEx" || b == "CoCreateInstance" || b == "IUIAutomation::GetRootElement" ||
         b == "IUIAutomation::GetFocusedElement" || b == "IUIAutomation::get_ControlViewWalker";
}

// Whether `out` is `full` with records left out or with names or texts read as empty, in order.
bool degrades(const std::vector<ui_auto::TreeNode>& full, const std::vector<ui_auto::TreeNode>& out) {
  size_t j = 0;
  for (const auto& n : out) {
    while (j < full.size() && !(full[j].depth == n.depth && (n.name.empty() || n.name == full[j].name) &&
                                (!n.text || n.text->empty() || n.text == full[j].text)))
      ++j;
    if (j == full.size()) return false;
    ++j;
  }
  return true;
}

// Every record of the editor's window with every piece read (a Group's name is not read, so the
// toolbar's record has none when its control type reads), and the same for the whole desktop, which
// the climb reaches when the root's identifier cannot be read.
const std::vector<ui_auto::TreeNode> kWindowRecords = {{"Toolbar", 0, ""}, {"Bold", 1, ""}, {"Text", 0, "hello world"}};
const std::vector<ui_auto::TreeNode> kDesktopRecords = {
    {"Other", 0, ""}, {"Editor", 0, ""}, {"Toolbar", 1, ""}, {"Bold", 2, ""}, {"Text", 1, "hello world"}};

void check_tree(const ui_auto::TreeNodeList& base, const ui_auto::TreeNodeList& out, const Fault& f) {
  ASSERT_TRUE(base && degrades(kWindowRecords, *base) && base->size() == 3);
  if (loses_automation(f)) {
    EXPECT_FALSE(out) << f.label << ": a failure reported as success";
    return;
  }
  // A failed read empties its piece, a failed step ends its branch, and a climb that cannot go on
  // takes the element it reached for the window.
  if (!out) {
    ADD_FAILURE() << f.label << ": null for a failure that only loses a piece";
    return;
  }
  const bool root_unknown = f.call.rfind("IUIAutomationElement::GetRuntimeId@uia:0", 0) == 0;
  EXPECT_TRUE(degrades(root_unknown ? kDesktopRecords : kWindowRecords, *out)) << f.label << ": " << testing::PrintToString(*out);
}

TEST(ComFaults, GetTree) {
  sweep<ui_auto::TreeNodeList>({"getTree", focused_editor, [](const Fault*) { return on_pool_thread(ui_auto::get_tree_job); }, [](auto& b, auto& o, const Fault& f, auto&) { check_tree(b, o, f); }});
}

TEST(ComFaults, GetTree2) {
  sweep<ui_auto::TreeNodeList>({"getTree2", focused_editor,
                                [](const Fault*) { return on_pool_thread([] { return ui_auto::get_tree2_job(ui_auto::tree_walk_limits(std::nullopt)); }); },
                                [](auto& b, auto& o, const Fault& f, auto&) { check_tree(b, o, f); }});
}

void check_bool(bool base, bool out, const Fault& f) {
  ASSERT_TRUE(base);
  // false is the fallback; a fault can never turn the answer into true where it was false.
  if (loses_automation(f)) {
    EXPECT_FALSE(out) << f.label << ": a failure reported as success";
  }
}

TEST(ComFaults, IsEditBoxFocused) {
  sweep<bool>({"isEditBoxFocused", focused_editor, [](const Fault*) { return on_pool_thread(ui_auto::is_edit_box_focused_job); },
               [](bool b, bool o, const Fault& f, auto&) {
                 check_bool(b, o, f);
                 // Its answer rests on the focused element's control type alone.
                 const bool type_read = f.call.rfind("IUIAutomationElement::get_CurrentControlType", 0) == 0;
                 EXPECT_EQ(o, !(loses_automation(f) || type_read)) << f.label;
               }});
}

TEST(ComFaults, IsEditBoxFocused2) {
  sweep<bool>({"isEditBoxFocused2", focused_editor,
               [](const Fault*) { return on_pool_thread([] { return ui_auto::is_edit_box_focused2_job(std::nullopt); }); },
               [](bool b, bool o, const Fault& f, auto&) { check_bool(b, o, f); }});
}

TEST(ComFaults, IsEditBoxFocused2BySearch) {
  sweep<bool>({"isEditBoxFocused2 (search)", focused_pane,
               [](const Fault*) { return on_pool_thread([] { return ui_auto::is_edit_box_focused2_job(std::nullopt); }); },
               [](bool b, bool o, const Fault& f, auto&) { check_bool(b, o, f); }});
}

TEST(ComFaults, GetFocusWindow) {
  sweep<std::optional<std::string>>({"getFocusWindow", focused_editor, [](const Fault*) { return on_pool_thread(ui_auto::get_focus_window_job); },
                                     [](auto& b, auto& o, const Fault& f, auto&) {
                                       ASSERT_EQ(b, "editor.exe");
                                       // Without the element or its process id: null.
                                       const bool process_id = f.call.rfind("IUIAutomationElement::get_CurrentProcessId", 0) == 0;
                                       if (loses_automation(f) || process_id)
                                         EXPECT_EQ(o, std::nullopt) << f.label;
                                       else
                                         EXPECT_EQ(o, b) << f.label;
                                     }});
}

// The pieces of a focus text context: the separator-joined parts.
std::set<std::string> parts(const std::string& text, const std::string& separator) {
  std::set<std::string> out;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    out.insert(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + separator.size();
  }
}

void check_context(const std::optional<std::string>& base, const std::optional<std::string>& out, const Fault& f) {
  ASSERT_TRUE(base);
  // The root only bounds the greedy climb, which then stops below it: it is not needed.
  if (loses_automation(f) && f.call != "IUIAutomation::GetRootElement") {
    EXPECT_EQ(out, std::nullopt) << f.label << ": a failure reported as success";
    return;
  }
  if (!out) return;  // nothing written
  // A read that fails contributes nothing: every part is one of the parts read without faults.
  const std::set<std::string> all = parts(*base, " | ");
  for (const auto& p : parts(*out, " | ")) EXPECT_TRUE(all.count(p)) << f.label << ": part \"" << p << "\" in " << *out;
}

TEST(ComFaults, GetFocusTextContext) {
  sweep<std::optional<std::string>>({"getFocusTextContext", focused_editor,
                                     [](const Fault*) { return on_pool_thread([] { return ui_auto::get_focus_text_context_job({}); }); },
                                     [](auto& b, auto& o, const Fault& f, auto&) { check_context(b, o, f); }});
}

TEST(ComFaults, GetFocusTextContextGreedy) {
  ui_auto::FocusTextContextOptions greedy;
  greedy.greedy = true;
  greedy.include_help_text = true;
  sweep<std::optional<std::string>>({"getFocusTextContext (greedy)", focused_editor,
                                     [greedy](const Fault*) { return on_pool_thread([&] { return ui_auto::get_focus_text_context_job(greedy); }); },
                                     [](auto& b, auto& o, const Fault& f, auto&) {
                                       // Without the walker the greedy phase gives null.
                                       if (f.call.rfind("IUIAutomation::get_ControlViewWalker", 0) == 0) {
                                         EXPECT_EQ(o, std::nullopt) << f.label;
                                         return;
                                       }
                                       check_context(b, o, f);
                                     }});
}

// getSelection: the selected text, else the copy fallback's text; the clipboard is the user's again
// afterwards and no key is left down. The selection is the focused edit field's, or found by the
// search below a focused pane.
void sweep_selection(const std::string& name, void (*fixture)()) {
  static const std::u16string kUsers = u"the user's clipboard";
  sweep<std::string>({name,
                      [fixture] {
                        fixture();
                        winsim::set_clipboard_units_from_elsewhere(kUsers);
                        winsim::set_copy_response(winsim::CopyResponse{0, winsim::ClipboardFormats{winsim::unicode_text_format(u"copied")}, 0});
                      },
                      [](const Fault*) {
                        const auto users = winsim::clipboard_format_bytes(CF_UNICODETEXT);
                        std::string text = on_pool_thread([] { return ui_auto::get_selection_with_fallback(std::nullopt); });
                        EXPECT_EQ(winsim::clipboard_format_bytes(CF_UNICODETEXT), users) << "the clipboard is not the user's";
                        EXPECT_FALSE(winsim::key_state(VK_CONTROL)) << "Ctrl left down";
                        EXPECT_FALSE(winsim::key_state('C')) << "C left down";
                        return text;
                      },
                      [](const std::string& b, const std::string& o, const Fault& f, auto&) {
                        ASSERT_EQ(b, "world");
                        // Whatever keeps the job from the selection makes it copy.
                        if (loses_automation(f))
                          EXPECT_EQ(o, "copied") << f.label;
                        else
                          EXPECT_TRUE(o == b || o == "copied") << f.label << ": " << o;
                        EXPECT_EQ(winsim::copies_seen(), o == "copied" ? 1 : 0) << f.label;
                      }});
}

TEST(ComFaults, GetSelectionWithItsCopyFallback) { sweep_selection("getSelection with its copy fallback", focused_editor); }
TEST(ComFaults, GetSelectionBySearchWithItsCopyFallback) {
  sweep_selection("getSelection (search) with its copy fallback", focused_pane);
}

}  // namespace
