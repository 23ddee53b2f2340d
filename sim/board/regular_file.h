// Opening the files the simulated board and the tool read and write only
// when they are what they claim to be.  A directory, a FIFO, a socket or a
// device given as a WAV file or a script would make a read fail half-way,
// block until another process opens the other end, or never end
// (/dev/zero); each is refused before anything is read, with what it is.
#pragma once

#include <string>

namespace talvec::sim {

// What the existing `path` is when it is not a regular file ("a
// directory", "a FIFO", "a device", ...); empty for a regular file and for
// a path that does not exist (or cannot be looked at).
std::string NotRegularKind(const std::string& path);

// Opens `path` for reading; -1 with the reason (the system's, or what the
// file is) in `why` when it cannot be opened or is not a regular file.
// Never waits for a FIFO's writer: the check is made on the open file.
int OpenRegularForReading(const std::string& path, std::string* why);

// Opens `path` for writing, creating it (0644) if it does not exist and
// truncating it when `truncate` is set; -1 with the reason in `why` when it
// cannot be opened or is not a regular file.  Never waits for a FIFO's
// reader.
int OpenRegularForWriting(const std::string& path, bool truncate, std::string* why);

// Opens `path` for output another program may take (a log, a dump, a
// trace): created (0644) if absent, truncated when `truncate` is set and
// appended to otherwise.  A regular file, a terminal, a device or a FIFO
// that a process reads are taken; a FIFO that no process reads is refused
// ("a FIFO no process reads") rather than waited for.  -1 with the reason
// in `why`.
int OpenOutputWithoutWaiting(const std::string& path, bool truncate, std::string* why);

// Closes a descriptor of the calls above.
void CloseFile(int fd);

}  // namespace talvec::sim
