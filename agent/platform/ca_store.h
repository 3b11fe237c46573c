#pragma once
// Trusted CAs from local files into an OpenSSL X509_STORE, read as every other
// local file is (regular files only, without blocking, bounded), so that a
// FIFO or a device among them cannot hold up the run. Running out of memory is
// thrown as std::bad_alloc, not passed off as a faulty file.
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "agent/platform/error.h"

namespace tallowbright {

// Whether OpenSSL's error queue holds a failed allocation; empties the queue.
bool opensslRanOutOfMemory();

// The certificates and revocation lists of a PEM file, all at once.
Error addCaFile(X509_STORE* store, const std::string& path);

// The lookups in one CA directory: the bounds they keep and what stopped
// them. OpenSSL runs them inside the TLS handshake, where nothing can be
// thrown or returned but "not found", so they leave the why here.
struct CaDirectory {
  std::string path;
  // Checked before each file: a directory full of files, or of slow ones,
  // cannot carry the handshake past the run's deadline.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool deadlinePassed = false;  // a lookup stopped at the deadline
  bool outOfMemory = false;     // an allocation failed in a lookup
};

// The most one lookup reads from a directory, all files together: far above
// any real directory's CAs of one subject, far below what stalls a run.
inline constexpr size_t kMaxCaLookupBytes = 16 << 20;

// A directory of CAs named by subject hash ("<hash>.0", CRLs "<hash>.r0"), as
// `openssl rehash` leaves it: the directory must be one, and its files are read
// when a chain needs them. A file of a needed name that is not a regular file,
// or larger than what is left of kMaxCaLookupBytes, is passed over, as if it
// were missing. The result is the directory's lookup state, owned by `store`.
Result<CaDirectory*> addCaDirectory(X509_STORE* store, const std::string& path);

}  // namespace tallowbright
