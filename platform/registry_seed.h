// The upkeep of the CryptoAPI RNG seed in the default hive, as the platform keeps its own: fresh
// bytes when the seed is missing or old, written by an atomic replace of the file.
#pragma once

#include <optional>
#include <string>

// Keeps an 80-byte binary "Seed" under HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography\RNG in
// the default hive, as the platform keeps its RNG seed: writes fresh random bytes when the value
// is absent or not 80 binary bytes, and when the hive was last written more than a day ago, so
// consecutive starts see the same seed (a date more than a day ahead counts as old). Only the
// seed's own lines change, in the hive's encoding and line breaks; the file is replaced
// atomically, and only by one that reads back with the new seed. Temporary copies left by an
// upkeep that was killed are removed. A damaged hive is kept under a new name and a fresh one
// takes its place (TakeRegistryNotice says so). Does nothing when ORMALIN_REGISTRY_HIVE names a
// hive. Never fails: returns whether it wrote.
bool KeepRegistrySeed() noexcept;

// What the last upkeep did that the user should hear of (a damaged hive set aside and replaced),
// once: the next call gives nullopt until the upkeep has something new to say.
std::optional<std::string> TakeRegistryNotice();
