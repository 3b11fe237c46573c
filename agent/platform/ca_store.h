#pragma once
// Trusted CAs from local files into an OpenSSL X509_STORE, read as every other
// local file is (regular files only, without blocking, bounded), so that a
// FIFO or a device among them cannot hold up the run. Running out of memory is
// thrown as std::bad_alloc, not passed off as a faulty file.
#include <openssl/x509_vfy.h>

#include <string>

#include "agent/platform/error.h"

// The certificates and revocation lists of a PEM file, all at once.
Error addCaFile(X509_STORE* store, const std::string& path);

// A directory of CAs named by subject hash ("<hash>.0", CRLs "<hash>.r0"), as
// `openssl rehash` leaves it: the directory must be one, and its files are read
// when a chain needs them. A file of a needed name that is not a regular file
// is passed over, as if it were missing.
Error addCaDirectory(X509_STORE* store, const std::string& path);
