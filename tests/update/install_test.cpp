/*
 * Tests how an update is installed and how the replaced copy is later deleted, using a temporary
 * folder, a loopback server and a clock that does not really wait. The fixture puts an old
 * executable in the folder, publishes a new one and marks it as pending; applyUpdate then works
 * through an Installation whose calls are recorded or made to fail. What counts is the outcome:
 * the exact files left in the folder, the shared update state, and whether a start and an exit
 * were asked for. That shared state belongs to the whole process, so the fixture clears it before
 * and after each test. The clean-up tests use a second clock whose sleeps trigger events, and the
 * last test runs a real program from download to clean-up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "base/path_text.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/update/fake_update_server.hpp"
#include "update/update.hpp"

namespace orvelo::update {
namespace {

namespace fs = std::filesystem;
using base::Error;
using testing::slurp;
using testing::spit;

const std::string kOldBytes = "viejo ejecutable";
// 300,016 bytes with a distinct ending, so a copy that lost its tail cannot compare equal.
const std::string kNewBytes = std::string(300000, 'N') + "nuevo ejecutable";
// These markers share the map with real file contents, so no test file may hold the same text.
const std::string kDirectory = "<carpeta>";
const std::string kLink = "<enlace>";

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // plain char can give.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every entry of a folder: a file's bytes, kDirectory for a folder, kLink for a symbolic
// link (never followed: one may point at a device).
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    // The link test must come first: is_directory follows links, so a link to a folder would be
    // listed as a folder.
    out[e.path().filename().string()] = e.is_symlink()     ? kLink
                                        : e.is_directory() ? kDirectory
                                                           : slurp(e.path());
  }
  return out;
}

// One recorded request to start a program, as the installation code passed it.
struct Start {
  fs::path program;
  std::vector<std::string> args;
  fs::path workDir;
};

// Public, so that the case table's set-up functions can reach into it.
class Install : public ::testing::Test {
 public:
  // Sets up the state most tests begin from: the old executable on disk, the new one on the
  // server, and a pending update whose address and digest match it. The folder name has spaces and
  // an accent, so every path handled here has them too.
  Install() {
    testing::resetUpdateState();
    folder_ = tmp_.path() / base::pathFromText("Programas de José");
    fs::create_directories(folder_);
    exe_ = folder_ / "orvelo";
    spit(exe_, kOldBytes);
    server_.serve("/orvelo-17.exe", 200, kNewBytes, "application/octet-stream");
    setPending(server_.url("/orvelo-17.exe"), testing::sha256Hex(kNewBytes));
  }
  // Without this the pending update would stay visible to the next test in the process, pointing
  // at a server that is gone.
  ~Install() override { testing::resetUpdateState(); }

  // Sets only the offer itself. Busy and Error keep their values, so a test that needs them clean
  // must reset them.
  void setPending(const std::string& url, const std::string& digest) {
    std::lock_guard lock(updateMu);
    pendingUpdate = updateInfo{"17", url, digest, "firma", "Notas", "20/12/2026"};
    updState.Available = true;
    updState.Version = "17";
  }

  // The installation against the test's folder: starts are recorded, the exit is a promise,
  // renames are real unless failRename_ names the call (1-based) that must fail.
  Installation fake() {
    // The callbacks capture the fixture, not the Installation, so counters and records are shared
    // by all the objects made here, and the fixture must outlive any thread still using one.
    Installation inst;
    inst.executable = [this] {
      return base::Result<fs::path>{exe_, exeError_.empty() ? Error() : Error(exeError_)};
    };
    inst.start = [this](const fs::path& program, const std::vector<std::string>& args,
                        const fs::path& dir) {
      // The attempt is recorded even when startError_ makes it fail.
      starts_.push_back({program, args, dir});
      return startError_;
    };
    inst.exit = [this] {
      // Counted before the promise is fulfilled, so whoever wakes on the future already sees the
      // count. A second exit would make set_value throw.
      exits_++;
      exited_.set_value();
    };
    inst.rename = [this](const fs::path& from, const fs::path& to) {
      // The counter is at least 1 here, so failRename_ = 0 refuses nothing. With 2, the first
      // rename is real, the second is refused and later ones work again, which leaves room for the
      // old file to be put back.
      if (++renames_ == failRename_) return Error("acceso denegado");
      std::error_code ec;
      fs::rename(from, to, ec);
      return ec ? Error(ec.message()) : Error();
    };
    return inst;
  }

  // Waits in real time for the exit, then checks that the 800 ms pause was asked of the fake
  // clock. A failed ASSERT leaves only this helper, not the test that called it.
  void expectExited() {
    ASSERT_EQ(exitedFuture_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(exits_, 1);
    auto sleeps = clock_.sleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(800)),
              sleeps.end());
  }

  testing::FakeClock clock_;
  testing::TempDir tmp_;
  testing::FakeUpdateServer server_;
  fs::path folder_, exe_;
  std::vector<Start> starts_;
  Error startError_;
  std::string exeError_;
  int failRename_ = 0;
  int renames_ = 0;
  // Atomic and paired with a promise, so exit may be called from a thread other than the test's.
  std::atomic<int> exits_{0};
  std::promise<void> exited_;
  // Must stay declared after exited_, because members are initialised in order and this one takes
  // its future from it.
  std::future<void> exitedFuture_ = exited_.get_future();
};

TEST_F(Install, SwapsTheExecutableAndRestartsIt) {
  ASSERT_TRUE(applyUpdate(fake()).ok());
  EXPECT_EQ(listing(folder_), (std::map<std::string, std::string>{
                                  {"orvelo", kNewBytes}, {"Orvelo.anterior.exe", kOldBytes}}));
  // The mask leaves the nine rwx bits and the set-id and sticky bits do not count. A download
  // saved without execute permission would fail here.
  EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all, fs::perms(0755));
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, exe_);
  EXPECT_EQ(starts_[0].args, std::vector<std::string>{"--actualizado"});
  EXPECT_EQ(starts_[0].workDir, folder_);
  expectExited();

  // The process is about to end: the page keeps seeing the installation under way.
  updateState s = getUpdateState();
  // Success leaves Busy set, unlike the failures below, which clear it.
  EXPECT_TRUE(s.Busy);
  EXPECT_EQ(s.Error, "");
  EXPECT_TRUE(s.Available);
  // An update is still shown as available, yet a second request is turned away in the same words
  // as when nothing is pending.
  EXPECT_EQ(applyUpdate(fake()).message(), "no hay actualización disponible");
}

TEST_F(Install, UpperCaseDigestMatchesAndLeftOverPreviousCopyGoes) {
  spit(folder_ / "Orvelo.anterior.exe", "copia de una actualización anterior");
  // The digest is computed in lower case and published in upper case, so the comparison must
  // ignore case.
  setPending(server_.url("/orvelo-17.exe"), upper(testing::sha256Hex(kNewBytes)));
  ASSERT_TRUE(applyUpdate(fake()).ok());
  // The previous copy now holds the version just replaced; the older text is gone.
  EXPECT_EQ(listing(folder_), (std::map<std::string, std::string>{
                                  {"orvelo", kNewBytes}, {"Orvelo.anterior.exe", kOldBytes}}));
  expectExited();
}

TEST_F(Install, LinkedExecutableIsReplacedWhereItReallyLives) {
  fs::path real = tmp_.path() / "real";
  fs::create_directories(real);
  fs::rename(exe_, real / "orvelo");
  // The old name becomes a link to the moved file, so exe_ still leads to the program while its
  // real folder is another.
  fs::create_symlink(real / "orvelo", exe_);
  ASSERT_TRUE(applyUpdate(fake()).ok());
  EXPECT_EQ(listing(real), (std::map<std::string, std::string>{
                               {"orvelo", kNewBytes}, {"Orvelo.anterior.exe", kOldBytes}}));
  // Renaming over exe_ itself would have put a plain file where the link was and left the real
  // program old.
  EXPECT_TRUE(fs::is_symlink(exe_));
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, real / "orvelo");
  EXPECT_EQ(starts_[0].workDir, real);
  expectExited();
}

TEST_F(Install, DownloadFollowsRedirectsAndJudgesTheFinalAnswer) {
  auto redirect = [](std::string to) {
    // The target is captured by value, because the handler runs long after redirect() has
    // returned.
    return [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to); };
  };
  // Two hops lead to the file: /descarga to /espejo to /orvelo-17.exe.
  server_.handle("/descarga", redirect("/espejo"));
  server_.handle("/espejo", redirect("/orvelo-17.exe"));
  server_.handle("/perdido", redirect("/falta.exe"));

  setPending(server_.url("/perdido"), testing::sha256Hex(kNewBytes));
  // The message carries the status of the last answer, 404, not that of the redirect before it.
  EXPECT_EQ(applyUpdate(fake()).message(), "el sitio respondió 404 al descargar la actualización");
  EXPECT_EQ(listing(folder_), (std::map<std::string, std::string>{{"orvelo", kOldBytes}}));

  setPending(server_.url("/descarga"), testing::sha256Hex(kNewBytes));
  ASSERT_TRUE(applyUpdate(fake()).ok());
  EXPECT_EQ(slurp(exe_), kNewBytes);
  expectExited();
}

TEST_F(Install, NothingPendingOrAlreadyBusyIsRefusedWithoutChange) {
  {
    std::lock_guard lock(updateMu);
    pendingUpdate.reset();
    // An earlier failure is left in place to show that a refused request does not wipe it.
    updState.Error = "el sitio respondió 503 al descargar la actualización";
  }
  EXPECT_EQ(applyUpdate(fake()).message(), "no hay actualización disponible");
  updateState s = getUpdateState();
  EXPECT_FALSE(s.Busy);
  EXPECT_EQ(s.Error, "el sitio respondió 503 al descargar la actualización");
  // The refusal comes before any network traffic.
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(Install, FailuresAreRecordedAndLeaveTheRunningVersion) {
  const std::map<std::string, std::string> untouched{{"orvelo", kOldBytes}};
  // One way to fail: setup arranges it after the common reset, want is the expected message, and
  // files is the complete folder afterwards. prefixOnly is for messages that end in a cause whose
  // wording comes from elsewhere.
  const struct Case {
    const char* name;
    std::function<void(Install&)> setup;
    std::string want;
    bool prefixOnly;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"executable not found", [](Install& t) { t.exeError_ = "No such file or directory"; },
       "No such file or directory", false, untouched},
      {"server unreachable",
       [](Install& t) {
         // Port 1 on the loopback stands for a server that nobody runs, so the connection itself
         // fails.
         t.setPending("http://127.0.0.1:1/orvelo-17.exe", testing::sha256Hex(kNewBytes));
       },
       "no se pudo descargar la actualización: ", true, untouched},
      {"file missing on the server",
       [](Install& t) { t.setPending(t.server_.url("/falta.exe"), testing::sha256Hex(kNewBytes)); },
       "el sitio respondió 404 al descargar la actualización", false, untouched},
      {"new file cannot be written",
       [](Install& t) { fs::create_directories(t.folder_ / "Orvelo.nuevo.exe" / "ocupado"); },
       "no se pudo guardar en " + base::pathText(folder_) + " (¿carpeta protegida?): ",
       true,
       {{"orvelo", kOldBytes}, {"Orvelo.nuevo.exe", kDirectory}}},
      {"download cut short",
       [](Install& t) {
         t.server_.handle("/orvelo-17.exe", [](const httplib::Request&, httplib::Response& res) {
           // Announces 300,016 bytes, sends 1,000 and gives up, so the client can tell that the
           // body is incomplete.
           res.set_content_provider(kNewBytes.size(), "application/octet-stream",
                                    [](size_t, size_t, httplib::DataSink& sink) {
                                      sink.write(kNewBytes.data(), 1000);
                                      return false;
                                    });
         });
       },
       "la descarga se interrumpió: ", true, untouched},
      {"new file cannot be flushed to disk",
       [](Install& t) {
         // A body small enough to stay in the write buffer fails only when the file closes.
         t.server_.serve("/orvelo-17.exe", 200, "x", "application/octet-stream");
         // /dev/full can be opened, but writing to it reports a full disk. The expected listing
         // also requires the link to be gone afterwards.
         fs::create_symlink("/dev/full", t.folder_ / "Orvelo.nuevo.exe");
       },
       "la descarga se interrumpió: ", true, untouched},
      {"download that never ends",
       [](Install& t) {
         t.server_.handle("/orvelo-17.exe", [](const httplib::Request&, httplib::Response& res) {
           // A chunked answer announces no length, so the limit can only be noticed while bytes
           // arrive: 256 blocks of 1 MiB fill it and the next one passes it.
           res.set_chunked_content_provider("application/octet-stream",
                                            [](size_t, httplib::DataSink& sink) {
                                              static const std::string block(1 << 20, 'E');
                                              // write returns false once the client has hung up,
                                              // which ends the otherwise endless answer.
                                              return sink.write(block.data(), block.size());
                                            });
         });
       },
       "la descarga se interrumpió: el archivo pasa de 256 MB, más de lo que puede pesar el "
       "programa",
       false, untouched},
      {"download announced larger than any program",
       [](Install& t) {
         t.server_.handle("/orvelo-17.exe", [](const httplib::Request&, httplib::Response& res) {
           // Announces 268,435,457 bytes, one more than 256 MiB.
           res.set_content_provider((size_t{256} << 20) + 1, "application/octet-stream",
                                    [](size_t, size_t, httplib::DataSink& sink) {
                                      return sink.write(kNewBytes.data(), kNewBytes.size());
                                    });
         });
       },
       "la descarga se interrumpió: el archivo pasa de 256 MB, más de lo que puede pesar el "
       "programa",
       false, untouched},
      {"digest differs",
       [](Install& t) {
         // The download itself succeeds and only the digest is wrong, so the finished file must be
         // deleted again.
         t.setPending(t.server_.url("/orvelo-17.exe"), testing::sha256Hex("otro"));
       },
       "el archivo descargado no coincide con la versión publicada; no se instaló", false,
       untouched},
      {"running executable cannot be moved",
       [](Install& t) { fs::create_directories(t.folder_ / "Orvelo.anterior.exe" / "ocupado"); },
       "no se pudo reemplazar el programa: ",
       true,
       {{"orvelo", kOldBytes}, {"Orvelo.anterior.exe", kDirectory}}},
      {"new executable cannot be moved into place",
       [](Install& t) { t.failRename_ = 2; },
       "no se pudo reemplazar el programa: acceso denegado",
       false,
       {{"orvelo", kOldBytes}, {"Orvelo.nuevo.exe", kNewBytes}}},
      {"new version does not start",
       [](Install& t) { t.startError_ = Error("no se pudo iniciar: permiso denegado"); },
       "se instaló, pero no se pudo abrir la versión nueva: ábrela manualmente (no se pudo "
       "iniciar: permiso denegado)",
       false,
       {{"orvelo", kNewBytes}, {"Orvelo.anterior.exe", kOldBytes}}},
  };
  // All cases share one fixture, so each round rebuilds whatever an earlier one may have changed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the blocking folders and swapped files of the previous case.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    exe_ = folder_ / "orvelo";
    spit(exe_, kOldBytes);
    // Published again because some cases replace the handler for this path.
    server_.serve("/orvelo-17.exe", 200, kNewBytes, "application/octet-stream");
    setPending(server_.url("/orvelo-17.exe"), testing::sha256Hex(kNewBytes));
    {
      std::lock_guard lock(updateMu);
      updState.Busy = false;
      // A stale error is planted so that the check on s.Error below proves it was replaced by the
      // new one.
      updState.Error = "un fallo anterior";
    }
    failRename_ = 0;
    // Without this the count would carry over from earlier cases and the refusal would hit the
    // wrong rename.
    renames_ = 0;
    startError_ = Error();
    exeError_.clear();
    c.setup(*this);

    Error err = applyUpdate(fake());
    ASSERT_FALSE(err.ok());
    if (c.prefixOnly) {
      EXPECT_TRUE(err.message().starts_with(c.want)) << err.message();
      // The prefix alone is not enough; some text must follow it.
      EXPECT_GT(err.message().size(), c.want.size()) << "the cause is missing";
    } else {
      EXPECT_EQ(err.message(), c.want);
    }
    EXPECT_EQ(listing(folder_), c.files);
    updateState s = getUpdateState();
    EXPECT_FALSE(s.Busy);
    EXPECT_EQ(s.Error, err.message());
    EXPECT_TRUE(s.Available);
    {
      std::lock_guard lock(updateMu);
      // The offer survives the failure, so the user can try again.
      EXPECT_TRUE(pendingUpdate.has_value());
    }
  }
  // No failure asks the program to exit, not even the last case, where the files were already
  // swapped.
  EXPECT_EQ(exits_, 0);
}

TEST_F(Install, FailedDownloadCanBeRetried) {
  // The pending digest is still that of kNewBytes, so these bytes are rejected.
  server_.serve("/orvelo-17.exe", 200, "contenido dañado", "application/octet-stream");
  EXPECT_EQ(applyUpdate(fake()).message(),
            "el archivo descargado no coincide con la versión publicada; no se instaló");
  EXPECT_EQ(listing(folder_), (std::map<std::string, std::string>{{"orvelo", kOldBytes}}));
  server_.serve("/orvelo-17.exe", 200, kNewBytes, "application/octet-stream");
  // No new setPending in between: the retry relies on the offer kept from the failed attempt.
  ASSERT_TRUE(applyUpdate(fake()).ok());
  EXPECT_EQ(getUpdateState().Error, "");
  EXPECT_EQ(slurp(exe_), kNewBytes);
  expectExited();
}

TEST_F(Install, SecondRequestWhileDownloadingIsRefused) {
  // arrived tells the test that the download is under way; release lets the server answer.
  // Together they hold the first installation in the middle without any timed wait.
  std::promise<void> arrived, release;
  std::shared_future<void> released = release.get_future().share();
  server_.handle("/orvelo-17.exe", [&](const httplib::Request&, httplib::Response& res) {
    // A promise can be fulfilled once, so this handler counts on a single request; the check on
    // seen() below confirms it.
    arrived.set_value();
    released.wait();
    res.set_content(kNewBytes, "application/octet-stream");
  });
  Error first;
  std::thread installer([&] { first = applyUpdate(fake()); });
  arrived.get_future().wait();

  // This call must return while the first is still held. If it waited for the first, the test
  // would hang, since release comes later.
  EXPECT_EQ(applyUpdate(fake()).message(), "no hay actualización disponible");
  updateState during = getUpdateState();
  EXPECT_TRUE(during.Busy);
  EXPECT_EQ(during.Error, "");

  // Must come before the join, because the installer cannot finish until the server answers.
  release.set_value();
  installer.join();
  // Reading first is free of races only after the join.
  EXPECT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(server_.seen().size(), 1u);
  EXPECT_EQ(slurp(exe_), kNewBytes);
  expectExited();
}

// A clock whose sleeps can change the world, as time passing would.
class ScriptedClock : public base::Clock {
 public:
  explicit ScriptedClock(std::function<void(int)> onSleep) : onSleep_(std::move(onSleep)) {
    // Installs itself for the whole process and withdraws in the destructor, so only one may be in
    // use at a time.
    base::setClock(this);
  }
  ~ScriptedClock() override { base::setClock(nullptr); }
  // Time stands still here; the only trace of waiting is the list of sleeps.
  base::TimePoint now() override { return {}; }
  void sleep(base::milliseconds d) override {
    // Stored before the callback runs, so the callback gets 1 for the first sleep.
    sleeps.push_back(d);
    onSleep_(static_cast<int>(sleeps.size()));
  }
  std::vector<base::milliseconds> sleeps;

 private:
  std::function<void(int)> onSleep_;
};

TEST(CleanupOldVersion, DeletesThePreviousCopyAndACutDownloadAtOnce) {
  testing::TempDir tmp;
  fs::path dir = tmp.path() / "programa";
  fs::create_directories(dir);
  spit(dir / "orvelo", "nuevo");
  spit(dir / "Orvelo.anterior.exe", "viejo");
  spit(dir / "Orvelo.nuevo.exe", "mitad de una descarga");
  // A longer name that merely begins like the download must survive, so names have to match
  // exactly.
  spit(dir / "Orvelo.nuevo.exe.txt", "otro archivo");
  ScriptedClock clock([](int) {});
  cleanupOldVersionBeside(dir / "orvelo");
  EXPECT_EQ(listing(dir), (std::map<std::string, std::string>{
                              {"orvelo", "nuevo"}, {"Orvelo.nuevo.exe.txt", "otro archivo"}}));
  // The first attempt comes before any wait, so an ordinary start is not delayed.
  EXPECT_TRUE(clock.sleeps.empty());

  cleanupOldVersionBeside(dir / "orvelo");
  EXPECT_TRUE(clock.sleeps.empty()) << "a missing copy is nothing to wait for";
}

TEST(CleanupOldVersion, RetriesWhileTheOldProcessHoldsIt) {
  testing::TempDir tmp;
  fs::path old = tmp.path() / "Orvelo.anterior.exe";
  // A folder with something in it cannot be deleted, like a file still in use.
  fs::create_directories(old / "en uso");
  ScriptedClock clock([&](int n) {
    // Three attempts fail, each followed by a sleep. The third sleep empties the folder, and the
    // next attempt deletes it, hence exactly three sleeps of one second.
    if (n == 3) fs::remove(old / "en uso");
  });
  cleanupOldVersionBeside(tmp.path() / "orvelo");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(clock.sleeps, std::vector<base::milliseconds>(3, std::chrono::seconds(1)));
}

TEST(CleanupOldVersion, GivesUpAfterTenAttempts) {
  testing::TempDir tmp;
  fs::path old = tmp.path() / "Orvelo.anterior.exe";
  fs::create_directories(old / "en uso");
  ScriptedClock clock([](int) {});
  cleanupOldVersionBeside(tmp.path() / "orvelo");
  EXPECT_TRUE(fs::exists(old));
  // Ten waits of one second, then it returns quietly and leaves the copy where it is.
  EXPECT_EQ(clock.sleeps, std::vector<base::milliseconds>(10, std::chrono::seconds(1)));
}

// The whole way with a real program: a signed manifest, the download, the swap, and the new
// executable started with "--actualizado", which deletes the copy it replaced.
TEST_F(Install, RealExecutableRestartsAndDeletesTheOldCopy) {
  testing::SigningKey key;
  std::string probe = slurp(UPDATE_RESTART_PROBE);
  // Stops here if the probe could not be read; otherwise an empty file would be installed and
  // started.
  ASSERT_FALSE(probe.empty());
  std::string digest = testing::sha256Hex(probe);
  server_.serve("/orvelo-17.exe", 200, probe, "application/octet-stream");
  server_.serve("/manifest.json", 200,
                testing::manifestJson({"17", server_.url("/orvelo-17.exe"), digest,
                                       key.signUpdate("17", digest), "", ""}));
  // The fixture has already planted an offer. It is removed so that Available can only come from
  // the signed manifest.
  testing::resetUpdateState();
  checkUpdate(server_.url("/manifest.json"), key.publicKey());
  ASSERT_TRUE(getUpdateState().Available);

  // Starting and renaming are the real ones. The executable is redirected to the test's folder,
  // and the exit is faked because a real one would end the test process.
  Installation inst = processInstallation();
  inst.executable = fake().executable;
  inst.exit = fake().exit;
  Error err = applyUpdate(inst);
  ASSERT_TRUE(err.ok()) << err.message();
  expectExited();

  // The started program reports once it has cleaned up; it runs on its own, in real time.
  fs::path report = folder_ / "arranque.txt";
  // Uses the real clock directly, since the child is a separate process that the fake clock does
  // not affect.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(report) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(report));
  // The child reports its working folder as the system gives it, so the expected path is resolved
  // through any links first.
  EXPECT_EQ(slurp(report), "argumentos: --actualizado\ncarpeta: " +
                               fs::canonical(folder_).string() + "\nanterior: borrado\n");
  // The old copy and the report's temporary name must both be gone. The report is compared with
  // itself because its text was checked just above.
  EXPECT_EQ(listing(folder_), (std::map<std::string, std::string>{
                                  {"orvelo", probe}, {"arranque.txt", slurp(report)}}));
}

}  // namespace
}  // namespace orvelo::update
