// Text-mode streams. Reading hands out the file's bytes as they are, in blocks: the reader drops
// the carriage returns and stops at the first Ctrl-Z. Writing turns each newline into carriage
// return and line feed. The name "PRN" opens the printer.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/dosfs.h"

namespace dos {

struct Stream;

// Modes: "r"/"rt" read; "w"/"wt" create or truncate; "wx"/"wtx" create only if absent (fails
// with errno EEXIST otherwise; a link to a missing file counts as absent) and append, so that
// every write goes to the end of the file as other processes leave it; "a"/"at" append. Names
// go through dos::openFile. A file opened for reading must be a regular file; the open never
// blocks (FIFOs and devices fail).
// Returns null with errno set on failure.
Stream* fopen(const char* name, const char* mode);
// Flushes and closes; returns 0 or -1.
int fclose(Stream* s);

// The next block of bytes as the file holds them (CRs and Ctrl-Z still in them, up to 128 KiB),
// in place in the stream's buffer; valid until the next read. Returns false at the end of the
// file or on a read error. A caller that meets a Ctrl-Z stops reading.
// The reads go on until one finds the end of the file, as a plain read loop does: bytes appended
// while the file is read are read too, as long as they are there before the reads reach the
// end; a file cut shorter ends where it now ends. A read shorter than a block that has reached
// the size the file had at the open is taken as the end without another read.
bool nextRawBlock(Stream* s, const unsigned char** data, size_t* length);
// The block nextRawBlock gives next, read now if it is not yet, without taking it: a look at a
// file's first bytes costs no read of its own.
bool peekRawBlock(Stream* s, const unsigned char** data, size_t* length);

// The bytes read from a stream so far.
long long bytesRead(const Stream* s);
// The errno of a read that failed on the stream (its data then ended there), else 0.
int readError(Stream* s);
// Records a failed read made with readAt on the stream's descriptor.
void noteReadError(Stream* s, int error);

// Reading a file from several threads. openReadIn opens the file of exactly this name in a
// directory held open, as fopen(name, "r") opens a regular file there, without its stream: on
// any thread; the descriptor, with the file's size at the open in *size, or -1 with errno.
// adoptRead makes the read stream of such a descriptor, as fopen would have (main thread only);
// with close, fclose hands the descriptor to it rather than close it here.
int openReadIn(const DirRef& dir, const char* name, off_t* size);
Stream* adoptRead(int fd, off_t size, void (*close)(int fd) = nullptr);
// The read stream of the file of exactly this name (one component, as the directory search
// handed it out) in the current directory, as fopen(name, "r") opens a regular file. Unlike
// fopen the name is never read as a path: "c:a.txt" is that file, not a.txt on drive C:.
Stream* fopenEntry(const char* name);
// The read stream of the regular file at exactly this host path (relative to the working
// directory, or absolute): no case folding, and a backslash is a byte of the name. Null with
// errno when it cannot be opened or is no regular file.
Stream* fopenExact(const char* path);
// A read stream of standard input, whatever it is (a pipe, a terminal, a file), read from where
// it stands until a read returns 0; standard input itself stays open. Null with errno.
Stream* openStandardInput();
// While a read of the stream waits for bytes (a pipe, a terminal), wait(context) is called
// every tenth of a second until they come (the caller shows that it waits); null: none.
void setReadWait(Stream* s, void (*wait)(void* context), void* context);
// The descriptor of a read stream and the file's size at its open (-1 and 0 for others).
int descriptorOf(const Stream* s);
off_t sizeAtOpen(const Stream* s);
// The device and inode of the file a stream reads or writes: false for the printer and for none.
bool fileIdentity(const Stream* s, dev_t* dev, ino_t* ino);
// The whole of the file a stream reads or writes, read through a descriptor of its own (the
// stream's position is not moved); false with errno when it cannot be read.
bool readWholeFile(const Stream* s, std::string* bytes);
// One read of up to length bytes at offset (EINTR retried), leaving the descriptor's offset as
// it is: the bytes read (0 at the end of the file), or -1 on a read error. On any thread.
ssize_t readAt(int fd, unsigned char* data, size_t length, off_t offset);

// Formatted and plain writes through the stream's buffer (newlines become CR LF).
int fprintf(Stream* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fputs(const char* text, Stream* s);

// Appends one whole record (newlines become CR LF) with a single write at the end of the file,
// then flushes it to the disk. Another process's lock on the file is waited for a few seconds at
// most. A file that does not end in a line feed gets CR LF first, so that the record is a line
// of its own. When the record cannot be written whole (or flushed to the disk), the bytes that
// went out are cut back off, as long as they are still the end of the file. Returns 0, or the
// errno of the failure.
int writeRecord(Stream* s, std::string_view record);

// Closes every stream still open (process exit).
void closeAll();

}  // namespace dos
