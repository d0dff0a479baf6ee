// Self-update: a signed manifest polled in the background, the update state the page shows,
// the installation of a newer executable beside the running one, and the clean-up of the
// previous executable at the next start.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/thread_safety.hpp"

namespace orvelo::update {

// The manifest, as published by the makers.
struct updateInfo {
  std::string Version;  // decimal integer, optionally preceded by "v"
  std::string Archivo;  // URL of the new executable
  std::string SHA256;   // 64 hexadecimal characters, either case
  std::string Firma;    // Base64 of the 64-byte Ed25519 signature
  std::string Notas;
  std::string Fecha;
};

// What the page is shown.
struct updateState {
  bool Available = false;  // an accepted manifest is pending
  std::string Version;     // of the pending manifest
  std::string Notas;
  std::string Fecha;
  bool Busy = false;    // an installation is under way
  std::string Error;    // the last installation failure, empty when none
  std::string Checked;  // DD/MM/YYYY HH:MM of the last manifest read, empty before the first
  // Why the last check failed (no connection, the server's answer, a manifest that cannot
  // be read, a signature that does not verify); empty when it read a valid manifest, also
  // one that names no newer version.
  std::string CheckError;
};

// updateMu guards updState and pendingUpdate, and nothing else. It is held only for short
// steps, never during network or disk work, and no other lock is taken while it is held.
extern base::Mutex updateMu;
extern updateState updState GUARDED_BY(updateMu);
extern std::optional<updateInfo> pendingUpdate GUARDED_BY(updateMu);

using PublicKey = std::array<unsigned char, 32>;
// The makers' Ed25519 public key (a test build may be configured with another one).
extern const PublicKey updatePublicKey;

// The manifest's address: CNBV_UPDATE_URL when set and not empty, else the built-in one.
std::string updateURL(const base::Environment& env);

// A copy of updState, taken under updateMu.
updateState getUpdateState();
// The members "available", "version", "notas", "fecha", "busy", "error", "checked",
// "checkError", in that order, as one JSON object (the /api/update answer and the "update" member
// of /api/status).
void writeUpdateState(base::JsonWriter& w, const updateState& s);

// Lower-cased, one leading "v" dropped, trimmed, read as a decimal integer; 0 when it is
// not one.
long long versionNum(std::string_view text);
// The signed message: "ORVELO-UPD|" + trimmed version + "|" + trimmed lower-case digest.
std::string UpdateMessage(std::string_view version, std::string_view digest);
// True when `signature` (Base64, white space around it allowed) is a valid Ed25519
// signature of 64 bytes over UpdateMessage(version, digest) and the digest text is exactly
// 64 characters long.
bool VerifyUpdate(std::string_view version, std::string_view digest, std::string_view signature,
                  const PublicKey& key = updatePublicKey);

// The manifest held in `body`: its first JSON value, members matched without regard to
// letter case, other members ignored. Nothing when that value is not an object or one of
// the six members holds anything but text (null included).
std::optional<updateInfo> readManifest(std::string_view body);

// One check of the manifest at `manifestURL`. Never fails: when a manifest was read,
// Checked is set; when it is newer than the running version and its signature verifies
// with `key`, it becomes the pending update. CheckError says why the check failed, or is
// emptied by a valid manifest; nothing else changes on a failure.
void checkUpdate(const std::string& manifestURL, const PublicKey& key = updatePublicKey);

// The background poller: waits 5 s, then forever checks and waits 6 h. Never returns.
void updateLoop(std::string manifestURL);
// The poller's body: waits 5 s, then `rounds` times checks and waits 6 h (forever when
// rounds is negative).
void pollUpdates(const std::string& manifestURL, const PublicKey& key, int rounds);

// The outside world an installation acts on. Production uses base::executablePath,
// base::startDetached, base::exitProcess and the file system's rename; tests point it at
// a folder of their own and can make single steps fail.
struct Installation {
  // The running executable, or the operating system's reason why it cannot be found.
  std::function<base::Result<std::filesystem::path>()> executable;
  std::function<base::Error(const std::filesystem::path& program,
                            const std::vector<std::string>& args,
                            const std::filesystem::path& workDir)>
      start;
  // Ends the process; called on a background task 800 ms after a successful restart.
  std::function<void()> exit;
  // Moves a file within the executable's folder, replacing nothing but a missing name.
  std::function<base::Error(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename;
};
Installation processInstallation();

// Installs the pending update: downloads it as "Orvelo.nuevo.exe" beside the executable,
// checks its SHA-256 against the signed digest, swaps it in by two renames (moving the
// running one to "Orvelo.anterior.exe"), starts it with "--actualizado" and ends the
// process 800 ms later. Returns success once the new version has started. Every failure is
// also recorded in updState (Busy false, Error its text); "no hay actualización
// disponible" when nothing is pending or an installation is already under way.
base::Error applyUpdate();
base::Error applyUpdate(const Installation& inst);

// Deletes the "Orvelo.anterior.exe" a previous update left beside the running executable,
// and an "Orvelo.nuevo.exe" a download cut by the end of the process left there, trying 10
// times 1 s apart while the old process may still hold them. Blocks until done.
void cleanupOldVersion();
// The same beside `executable`.
void cleanupOldVersionBeside(const std::filesystem::path& executable);

}  // namespace orvelo::update
