// The desktop's default opener: an address goes to "xdg-open" as the one argument of an
// argument vector, never through a shell. The maker's web page and the help document beside
// the executable are opened through it.
#pragma once

#include <string>
#include <string_view>

namespace mervato {

/// The maker's web page (command 10214).
inline constexpr char kMakerWebAddress[] = "https://www.tolvenic.com/";

/// Runs a program from an argument vector (ended by null) without a shell and without waiting
/// for it; true when it started.
using DesktopLauncher = bool (*)(const char* const* argv);
/// posix_spawnp of argv[0]; the child is reaped by a thread of its own.
bool spawn_detached(const char* const* argv);
/// Tests record the argument vector instead; null restores spawn_detached.
void set_desktop_launcher(DesktopLauncher launcher);

/// "xdg-open" with the address as its one argument; true when it started.
bool open_with_desktop_opener(const char* address);

/// "file://" followed by the path in UTF-8, every byte other than letters, digits, "-", ".",
/// "_", "~" and "/" percent-encoded.
std::string file_uri(std::u16string_view path);

/// Command 10211: the help document's file URI to the opener; nothing without a path.
void open_help_document(std::u16string_view path);
/// Command 10214: the maker's web page to the opener.
void open_maker_web_page();

}  // namespace mervato
