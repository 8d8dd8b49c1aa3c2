#pragma once

#include <string>
#include <string_view>

#include "platform/fd.hpp"

namespace wb::platform {

// Replaces a file's whole content so that a reader, a crash or a full disk never
// leaves it truncated: the bytes go to a temporary file in the same folder, are
// flushed to disk, and the temporary file is renamed over the target. A symbolic
// link is followed, so the link stays and its target gets the new content; the
// permission bits of an existing file are kept (new files get 0666 less umask).
// Throws CallError with the operating system's message and the path; on failure
// the old content is untouched and the temporary file removed.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// Reads a whole file; throws CallError with the OS message and the path.
std::string readWholeFile(const std::string& path);

// The same in two steps, for a caller that must act while the file is open.
Fd openForReading(const std::string& path);
std::string readAll(int fd, const std::string& path);

}  // namespace wb::platform
