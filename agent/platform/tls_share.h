#pragma once
// What the HTTPS connections of one process (one run) share: the trust store,
// read and parsed once instead of for every connection, and the TLS sessions
// made with it, so that a server met again resumes instead of a full handshake.
// Every operation still opens a connection of its own.
#include <curl/curl.h>

#include <string>

#include "agent/platform/error.h"

namespace tallowbright {

struct CaDirectory;

struct TlsShare {
  void* store = nullptr;       // X509_STORE*: the trusted CAs
  CURLSH* sessions = nullptr;  // TLS sessions; libcurl keys them by host and port
  // The lookups in the store's CA directory (ca_store.h); none without one.
  CaDirectory* caDirectory = nullptr;
};

// The share for these trust locations (a CA file and a hashed CA directory,
// "" for none), made on first use and kept for the life of the process.
// Connections that trust other locations never see its sessions.
Result<TlsShare> tlsShare(const std::string& caFile, const std::string& caDir);

// The share for the trusted CAs of a request: the locations given, and then
// only those; none given: $SSL_CERT_FILE / $SSL_CERT_DIR, else libcurl's
// built-in system store.
Result<TlsShare> trustedShare(const std::string& caFile, const std::string& caDir);

// Sets up OpenSSL's random number generators, which the TLS connections need,
// once per process; trustedShare does it first. Running out of memory is
// thrown as std::bad_alloc: inside libcurl it would read as too little
// randomness.
Error readyRandomness();

// Makes an SSL_CTX* verify against the share's store.
void useTrust(const TlsShare& share, void* sslCtx);

}  // namespace tallowbright
