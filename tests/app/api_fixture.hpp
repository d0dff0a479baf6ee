// The API tests' server as the program sets it up, on a free port, with a client that
// speaks as the page does; shared by the suite every platform builds and the POSIX-only
// cases.
#pragma once

// The local API over real HTTP: a server on an ephemeral loopback port with the program's
// route table, a settings file in a fresh folder, and the fake portal where a job needs one.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "app/folder_chooser.hpp"
#include "app/listener.hpp"
#include "app/page_texts.hpp"
#include "app/routes.hpp"
#include "base/secret.hpp"
#include "base/system_text.hpp"
#include "job/job.hpp"
#include "store/store.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_portal.hpp"
#include "tests/support/stored_account.hpp"
#include "tests/support/temp_dir.hpp"
#include "update/update.hpp"

namespace orvelo::app::api_fixture {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::FakePortal;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

inline constexpr const char* kNoUpdate =
    R"({"available":false,"version":"","notas":"","fecha":"","busy":false,"error":"","checked":"",)"
    R"("checkError":""})";

inline void waitRunning(httplib::Server& svr) {
  while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

inline void expectPlainError(const httplib::Result& r, int status, const std::string& text) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, status);
  EXPECT_EQ(r->body, text + "\n");
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
}

inline void expectOk(const httplib::Result& r) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"ok\":true}\n");
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
}

using Call = std::function<httplib::Result(httplib::Client&)>;

class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    job::setStatus([](job::Status& s) { s = job::Status{}; });
    job::setLastFailedLoginAccount("");  // an earlier test's failed sign-in is not this one's
    {
      std::lock_guard lock(update::updateMu);
      update::updState = update::updateState{};
      update::pendingUpdate.reset();
    }
    // Nothing on disk until a request saves.
    store::Config cfg;
    cfg.Folder = (tmp_.path() / "dest").string();
    st_ = std::make_unique<store::Store>(configPath(), std::move(cfg));
    start({});
  }

  void TearDown() override {
    waitJobEnd();
    stop();
  }

  // (Re)starts the server with `opts`, recording opened folders and exits.
  void start(RouteOptions opts) {
    opts.openFolder = [this](const fs::path& p) {
      std::lock_guard lock(mu_);
      opened_.push_back(p);
      return openError_;
    };
    opts.exit = [this] { exited_.set_value(); };
    // The server as the program sets it up: its own listener, the guard, the limits.
    svr_ = std::make_unique<LocalServer>();
    ASSERT_TRUE(svr_->bindLoopback(0));
    port_ = svr_->port();
    guard_ = Guard{port_, secret_};
    setupServer(*svr_, *st_, guard_, std::move(opts));
    thread_ = std::thread([this] { svr_->serve(); });
    cli_ = client();
  }

  // A client as the page is one: the marker and the key on every request.
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(30, 0);
    c->set_default_headers({{"X-App", kMarker}, {"X-App-Key", apiKey(guard_)}});
    return c;
  }

  void stop() {
    if (!svr_) return;
    svr_->stopServing();
    thread_.join();
    svr_.reset();
  }

  fs::path configPath() const { return tmp_.path() / "config.json"; }

  httplib::Result post(const std::string& path, const std::string& body) {
    return cli_->Post(path.c_str(), body, "application/json");
  }

  // The settings as a fresh process would read them back.
  std::unique_ptr<store::Store> reread() const { return store::LoadStoreFrom(configPath()); }

  testing::StoredAccount addAccount(const std::string& name, const std::string& user,
                                    const std::string& pass) {
    store::Account a;
    a.ID = store::newID();
    a.Name = name;
    a.User = user;
    a.PassEnc = store::encryptPass(pass);
    return testing::addStored(*st_, std::move(a));
  }

  static void waitJobEnd() {
    // A job works for real (HTTP to the fake portal, files); give it time, not a fixed pause.
    for (int i = 0; i < 3000 && job::snapshot().Running; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Offers `folder` as the downloads folder: saved when `refusal` is empty, else refused
  // with it and the setting left as it was.
  void expectFolderAnswer(const fs::path& folder, const std::string& refusal) {
    SCOPED_TRACE(folder.string());
    const std::string before = reread()->config().Folder;
    nlohmann::json body = {{"Folder", folder.string()}};
    auto r = post("/api/folder", body.dump());
    if (refusal.empty()) {
      expectOk(r);
      EXPECT_EQ(reread()->config().Folder, folder.string());
      EXPECT_TRUE(fs::is_directory(folder));
      // The proof leaves nothing behind.
      EXPECT_TRUE(fs::is_empty(folder));
    } else {
      expectPlainError(r, 400, refusal);
      EXPECT_EQ(reread()->config().Folder, before);
    }
  }

  std::vector<fs::path> opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }

  TempDir tmp_;
  std::string secret_ = base::randomHex(32);
  Guard guard_;
  std::unique_ptr<store::Store> st_;
  std::unique_ptr<LocalServer> svr_;
  std::thread thread_;
  int port_ = 0;
  std::unique_ptr<httplib::Client> cli_;
  std::mutex mu_;
  std::vector<fs::path> opened_;
  base::Error openError_;  // what the stand-in file manager answers, under mu_
  std::promise<void> exited_;
};

}  // namespace orvelo::app::api_fixture
