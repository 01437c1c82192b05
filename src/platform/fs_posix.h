#pragma once
// File primitives the POSIX sources of the platform share; nothing outside src/platform uses them.
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/fileid.h"
#include "platform/fs.h"

namespace zvk {

// The kind of a folder entry from the type its folder gives (a dirent's d_type), looked up
// through dirfd when the folder gives none.
EntryKind entrykind(int dirfd, const char* name, unsigned char type);

// open() for reading without waiting on a pipe and, on files the user owns, without touching the
// last-access time: a build reads thousands of pages and would otherwise write each one's inode.
// -1 with errno as open() leaves it.
int openforreading(const std::string& path);

// The write loop: every byte of data to fd from its position, through interrupted calls; done
// tells how many were written. 0, or the errno.
int writeall(int fd, std::string_view data, std::size_t& done);

// Marks the open file fd as being rewritten until fd is closed, so that readsteady does not read
// it half old and half new meanwhile. Waits a moment for readers at work on it; where the file
// system keeps no locks, the file is written all the same.
void holdforrewrite(int fd);

// The identity (fileid) of a file already open.
FileId fileidof(int fd);

// The rest of a copy once both files are open (out a regular file): the bytes from in to out, by
// the kernel where the file system lets it, else by reads and writes; out cut to the copied length
// (truncate), given mode (setmode) and src's times (st). Closes both. A copy that fails after
// changing out's bytes (a full disk) removes dst, so no part of it stays behind looking like the
// file. Returns 0 or the errno.
int copyinto(int in, int out, const struct stat& st, const std::string& dst, unsigned mode, bool truncate,
             bool setmode);

}  // namespace zvk
