// The executable name of a process, for getFocusWindow: first from the image path the kernel
// reports for it, then from the system's process snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui_auto {

// The query buffer of the image-name query starts at 512 bytes and never grows past what one
// UNICODE_STRING can describe: its header and 65535 bytes of text, in whole 8-byte words.
inline constexpr size_t kImageQueryFirstWords = 64;
inline constexpr size_t kImageQueryMaxWords = (16 + 0xFFFF + 7) / 8;

// The last component of an image path once its trailing backslashes are gone ("\Device\X\a\b.exe\"
// gives "b.exe"), or nullopt when nothing remains.
std::optional<std::string> image_path_file_name(std::u16string_view path);

// The image route: opens the process for limited query access and asks for its image file name,
// growing the buffer as the kernel asks. Nullopt when the process cannot be opened, the query fails,
// the answer is empty, or the answer does not lie inside the buffer.
std::optional<std::string> process_image_name(uint32_t pid);

// The list route: the executable name the process snapshot lists for `pid`, "" when it lists none.
std::string process_list_name(uint32_t pid);

// The image route's name when it has one, else the list route's (possibly "").
std::string process_name_for_pid(uint32_t pid);

}  // namespace ui_auto
