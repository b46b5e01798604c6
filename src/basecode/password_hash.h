// Salted password hashes for the settings lock. A stored value is either such a hash or, when
// the file was edited by hand or pushed by the server, the plain password; both are accepted.
#pragma once

#include <string>

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
constexpr const char* Password_Hash_Prefix = "pbkdf2-sha256$";
constexpr int Password_Hash_Iterations = 600000;

// A fresh salted hash of plain; empty when no random salt could be had.
std::string Password_Hash(const std::string& plain);
// True for a well-formed hash text.
bool Password_Is_Hash(const std::string& text);
// True when candidate is the password that stored holds (a hash or a plain value); the
// comparison takes the same time wherever the texts differ. A text that carries the hash prefix
// but is not well formed matches nothing.
bool Password_Check(const std::string& stored, const std::string& candidate);
