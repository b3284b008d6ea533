// Text-mode streams. Reading hands out the file's bytes as they are, in blocks: the reader drops
// the carriage returns and stops at the first Ctrl-Z. Writing turns each newline into carriage
// return and line feed. The name "PRN" opens the printer.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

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

// The errno of a read that failed on the stream (its data then ended there), else 0.
int readError(Stream* s);

// Formatted and plain writes through the stream's buffer (newlines become CR LF).
int fprintf(Stream* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fputs(const char* text, Stream* s);

// Appends one whole record (newlines become CR LF) with a single write at the end of the file,
// then flushes it to the disk. Another process's lock on the file is waited for a few seconds at
// most. When the record cannot be written whole, the bytes that went out are cut back off, as
// long as they are still the end of the file and the lock is held. Returns 0, or the errno of
// the failure.
int writeRecord(Stream* s, std::string_view record);

// Closes every stream still open (process exit).
void closeAll();

}  // namespace dos
