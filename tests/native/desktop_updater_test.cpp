// The update commands end to end: an in-process HTTPS feed on loopback,
// archives packed by `tar` and signed by `minisign` with keys written here, a
// real program directory that an installation replaces, and the headless
// shell recording the progress events and the restart. Hostile feeds (endless
// answers, decompression bombs) run in the update child, whose peak memory
// is read.
#include "lib/desktop_updater.h"

#include <gtest/gtest.h>

#include "lib/commands.h"
#include "shell/headless/headless_shell.h"
#include "shell/linux/program_path.h"
#include "shell/linux/install_platform.h"
#include "support/https_backend_test.h"
#include "support/test_backend_env.h"
#include "support/test_https_server.h"
#include "support/update_fixtures.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::TestReply;

// The version the updater is told is running. The checks compare offered versions against it by
// precedence. For example, 0.6.2-beta.10 counts as newer because the numeric prerelease parts
// compare as 10 > 5, while 0.6.2-beta.4 and 0.6.2-alpha.9 do not.
constexpr const char* kRunning = "0.6.2-beta.5";
// Every manifest points its archive URL at this route. The tests also scan the server's request
// log for this path to prove that no download was attempted.
constexpr const char* kArchivePath = "/releases/tovik-desk.tar.gz";

// The trusted comment of a genuine archive of `version` for this platform.
std::string signed_comment(const std::string& version, const std::string& platform = "linux-x86_64") {
  // Tab-separated key:value fields that the signature covers. The updater reads the version and
  // the platform from them. The cases that leave out either field are refused, so a genuine
  // archive needs both. The default platform is the only one that publish() lists.
  return "timestamp:1700000000\tfile:tovik-desk.tar.gz\tversion:" + version + "\tplatform:" + platform;
}

// Decodes the public-key setting and formats its key id the way refusal texts print it. `.value()`
// throws if the setting does not decode, which ends the test.
std::string id_of(const testing::TestSigningKey& signer) {
  return key_id_text(decode_public_key_setting(signer.public_key_setting()).value().key_id);
}

// Each test gets a fresh temporary root, a fresh program directory, a headless app and an empty
// pending slot. program_dir is derived from root and app from backend, so those members must stay
// declared after the members they use.
class DesktopUpdaterTest : public testing::HttpsBackendTest {
 protected:
  // The marker file is what lets an installation replace this folder; without it the install is
  // refused before any download. Registration here also uses the folder, and it is registration
  // that removes leftovers of a killed installation.
  void SetUp() override {
    testing::write_file(program_dir / "tovik-desk", testing::runnable("old"), true);
    testing::write_file(program_dir / kOwnDirectoryMarker, "");
    ASSERT_TRUE(register_updater(*app, settings()).ok());
  }

  // Built fresh on each call, so a case can edit its own copy without touching the fixture's
  // registration. The feed points at the loopback server, and both the check and the download are
  // cut off after 10 s.
  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.feed = base() + "/beta/latest.json";
    s.public_key = key.public_key_setting();
    s.current_version = kRunning;
    s.target = {program_dir, "tovik-desk", shell::linux_install_platform()};
    s.check_limit = s.download_limit = std::chrono::seconds(10);
    return s;
  }

  // server_ comes from the HTTPS test base; its port is only known once the server has started.
  std::string base() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }

  // Publishes `version` with this archive and signature file.
  void publish(const std::string& version, const std::string& signature, TestReply archive,
               std::optional<std::string> notes = std::nullopt, std::optional<std::uint64_t> size = std::nullopt) {
    // The manifest lists exactly one platform, and its URL is always kArchivePath. The notes and
    // size keys are added only when given, so by default the check reports notes as null and the
    // download has no stated size to match. Each call replaces both routes.
    Json manifest{{"version", version},
                  {"platforms", {{"linux-x86_64", {{"url", base() + kArchivePath}, {"signature", signature}}}}}};
    if (notes) manifest["notes"] = *notes;
    if (size) manifest["platforms"]["linux-x86_64"]["size"] = *size;
    server_.on("GET", "/beta/latest.json", TestReply{200, {{"Content-Type", "application/json"}}, manifest.dump()});
    server_.on("GET", kArchivePath, std::move(archive));
  }

  // A correctly signed archive of `version` whose program says `content`;
  // answers the archive served (packing again may not give the same bytes).
  std::string publish_signed(const std::string& version, const std::string& content = testing::runnable("new"),
                             std::optional<std::string> notes = std::nullopt) {
    // The exact bytes matter because the signature covers them and the tests compare sizes against
    // them.
    std::string archive = testing::make_archive({{"tovik-desk", content}});
    publish(version, key.sign(archive, signed_comment(version)), TestReply{200, {}, archive}, std::move(notes));
    return archive;
  }

  // Everything beside the program directory but its lock file, which stays:
  // only the directory itself.
  std::vector<std::string> siblings() const {
    // Tests expect exactly {"tovik-desk"} here. Any staging folder or partial download left beside
    // the program would show up as an extra name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.path())) {
      if (entry.path().filename() != ".tovik-desk.lock") names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The program file itself: testing::runnable("old") until an installation succeeds.
  std::string installed() { return testing::read_file(program_dir / "tovik-desk"); }

  // Emitted events are logged as operations. Stripping the 9-character "emit_all " prefix leaves
  // "event-name payload".
  std::vector<std::string> progress_events() {
    std::vector<std::string> events;
    for (const auto& op : app->operations())
      if (op.starts_with("emit_all ")) events.push_back(op.substr(9));
    return events;
  }

  // True while a checked update waits in the slot. A newer check fills it; a not-newer check and
  // every install attempt, successful or failed, empty it.
  bool holds_update() { return **pending.slot.lock() != nullptr; }

  // The trusted key: every feed signs with it unless a case uses another key on purpose.
  testing::TestSigningKey key{1};
  testing::TempDir root;
  fs::path program_dir = root.path() / "tovik-desk";
  shell::HeadlessBackend backend;
  std::shared_ptr<shell::HeadlessApp> app = backend.app();
  // Shared by check_for_update and install_update, which must be called in that order; an install
  // without a held update answers "请先检查更新".
  PendingUpdate pending;
};

TEST_F(DesktopUpdaterTest, OffersANewerSignedVersionAndInstallsIt) {
  // The archive size is what the "started" event should announce and what the progress chunks
  // should add up to.
  const std::size_t size = publish_signed("0.6.3-beta.1", testing::runnable("new", "0.6.3-beta.1"), "修复了投递动画").size();
  auto info = check_for_update(*app, pending);
  ASSERT_TRUE(info.ok()) << info.error();
  // The answer echoes the offered version, the running version and the notes unchanged.
  EXPECT_EQ(*info, R"({"version":"0.6.3-beta.1","currentVersion":"0.6.2-beta.5","notes":"修复了投递动画"})");

  auto status = install_update(*app, pending);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(installed(), testing::runnable("new", "0.6.3-beta.1"));
  EXPECT_TRUE(app->restart_requested());
  // A successful install takes the update out of the slot, so another install would need a new
  // check.
  EXPECT_FALSE(holds_update());
  auto events = progress_events();
  ASSERT_GE(events.size(), 3u);
  // The server sends a Content-Length, so "started" carries the exact archive size.
  EXPECT_EQ(events.front(), "tovik-update-progress {\"contentLength\":" + std::to_string(size) + ",\"phase\":\"started\"}");
  EXPECT_EQ(events.back(), R"(tovik-update-progress {"phase":"downloaded"})");
  std::size_t total = 0;
  // Index 0 is "started" and the last index is "downloaded"; only the events in between are
  // progress chunks.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    auto payload = Json::parse(events[i].substr(events[i].find(' ') + 1));
    EXPECT_EQ(payload["phase"], "progress");
    total += payload["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, size);
}

TEST_F(DesktopUpdaterTest, InstallsALegacySignature) {
  std::string archive = testing::make_archive({{"tovik-desk", testing::runnable("legacy signed")}});
  // The final true makes the key produce the legacy signature form, which must still verify. The
  // notes key is absent from this manifest, so the answer reports null.
  publish("0.6.3", key.sign(archive, signed_comment("0.6.3"), true), TestReply{200, {}, archive});
  ASSERT_EQ(*check_for_update(*app, pending), R"({"version":"0.6.3","currentVersion":"0.6.2-beta.5","notes":null})");
  auto status = install_update(*app, pending);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(installed(), testing::runnable("legacy signed"));
}

TEST_F(DesktopUpdaterTest, OffersNothingThatIsNotNewer) {
  // The cases cover an equal version, an equal version with build metadata (which does not count
  // for precedence), an older prerelease, an alpha below beta, and an older patch.
  for (const char* version : {"0.6.2-beta.5", "0.6.2-beta.5+rebuild", "0.6.2-beta.4", "0.6.2-alpha.9", "0.6.1"}) {
    // The slot is filled again on each pass, so every not-newer check below must visibly empty it.
    publish_signed("0.6.3");
    ASSERT_EQ(*check_for_update(*app, pending), R"({"version":"0.6.3","currentVersion":"0.6.2-beta.5","notes":null})");
    ASSERT_TRUE(holds_update());
    publish_signed(version);
    auto info = check_for_update(*app, pending);
    ASSERT_TRUE(info.ok()) << version << ": " << info.error();
    EXPECT_EQ(*info, "null") << version;
    EXPECT_FALSE(holds_update()) << version;
    // Once the slot is empty, the install refuses before any download.
    EXPECT_EQ(install_update(*app, pending).error(), "请先检查更新");
  }
  // beta.10 is newer than beta.5 because numeric identifiers compare as numbers, not as text.
  publish_signed("0.6.2-beta.10");
  EXPECT_NE(*check_for_update(*app, pending), "null");
  // Checks alone never install anything.
  EXPECT_EQ(installed(), testing::runnable("old"));
}

TEST_F(DesktopUpdaterTest, RefusesBadArchivesAndInstallsNothing) {
  testing::TestSigningKey other(2, 0x00000000C0FFEE00);
  const std::string archive = testing::make_archive({{"tovik-desk", testing::runnable("new")}});
  const std::string good = key.sign(archive, signed_comment("0.6.3"));
  const std::string failing = testing::make_archive({{"tovik-desk", "#!/bin/sh\nexit 1\n"}});
  const std::string other_version = testing::make_archive({{"tovik-desk", testing::runnable("new", "9.9.9")}});
  std::string tampered_comment = good;
  // "version:0.6.3" is 13 characters. The signed comment now names 0.6.4 while its signature stays
  // unchanged, and the case offers 0.6.4, so only the comment's own signature can catch the
  // change.
  tampered_comment.replace(tampered_comment.find("version:0.6.3"), 13, "version:0.6.4");
  std::string tampered_archive = archive;
  // Flipping the lowest bit of one middle byte keeps the length but breaks the archive signature.
  tampered_archive[tampered_archive.size() / 2] ^= 0x01;

  struct Case {
    const char* name;
    std::string version;
    std::string signature;
    std::string archive;
    std::string error;
  };
  // "older signed archive as a newer version" replays a genuine 0.6.3 signature under a 0.7.0
  // offer. The last two cases show that the unpacked program is run with --version before it
  // replaces the old one.
  const Case cases[] = {
      {"tampered archive", "0.6.3", good, tampered_archive, "the signature does not match the archive"},
      {"tampered trusted comment", "0.6.4", tampered_comment, archive,
       "the trusted comment does not match its signature"},
      {"another key", "0.6.3", other.sign(archive, signed_comment("0.6.3")), archive,
       "the signature was made with key 00000000C0FFEE00, not with the trusted key " + id_of(key)},
      {"older signed archive as a newer version", "0.7.0", good, archive,
       "the signature names version 0.6.3, not the offered 0.7.0"},
      {"signature naming no version", "0.6.3", key.sign(archive, "timestamp:1700000000\tplatform:linux-x86_64"),
       archive, "the signature names no version"},
      {"another platform's genuine archive", "0.6.3", key.sign(archive, signed_comment("0.6.3", "linux-aarch64")),
       archive, "the signature names platform linux-aarch64, not linux-x86_64"},
      {"signature naming no platform", "0.6.3", key.sign(archive, "timestamp:1700000000\tversion:0.6.3"), archive,
       "the signature names no platform"},
      {"program that does not start", "0.6.3", key.sign(failing, signed_comment("0.6.3")), failing,
       "the new program does not start: --version exited with status 1"},
      {"signed program of another version", "0.6.3", key.sign(other_version, signed_comment("0.6.3")), other_version,
       "the new program is not version 0.6.3: its --version printed \"9.9.9\""},
  };
  // Each case checks again, so the slot holds the bad update. The failure must then leave the old
  // program, an empty slot and no leftovers beside the folder.
  for (const Case& c : cases) {
    publish(c.version, c.signature, TestReply{200, {}, c.archive});
    ASSERT_TRUE(check_for_update(*app, pending).ok()) << c.name;
    auto status = install_update(*app, pending);
    ASSERT_FALSE(status.ok()) << c.name;
    // Every install failure shares one fixed prefix followed by the specific reason.
    EXPECT_EQ(status.error(), "更新包下载、签名验证或安装失败：" + c.error) << c.name;
    EXPECT_EQ(installed(), testing::runnable("old")) << c.name;
    EXPECT_FALSE(holds_update()) << c.name;
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"}) << c.name;
  }
  // No case, across the whole loop, may ask for a restart.
  EXPECT_FALSE(app->restart_requested());
}

TEST_F(DesktopUpdaterTest, ReportsADownloadThatFails) {
  // The signature over "x" is never checked, because the 404 stops the install first.
  publish("0.6.3", key.sign("x", "version:0.6.3"), TestReply{404, {}, "gone"});
  ASSERT_TRUE(check_for_update(*app, pending).ok());
  EXPECT_EQ(install_update(*app, pending).error(),
            "更新包下载、签名验证或安装失败：the archive download answered with status 404");
  // A refused download emits no event at all, not even "started".
  EXPECT_TRUE(progress_events().empty());
  EXPECT_FALSE(app->restart_requested());
}

TEST_F(DesktopUpdaterTest, FailedChecksKeepTheEarlierUpdate) {
  // This earlier update must survive every failed check below.
  publish_signed("0.6.3");
  ASSERT_TRUE(check_for_update(*app, pending).ok());

  struct Case {
    const char* name;
    TestReply feed;
    std::string error;
  };
  // In "endless answer" the server streams "[" and spaces forever; the check gives up at 1 MiB
  // instead of waiting for the end. In "endless error page" the status is judged before the body
  // is read, so the 500 is reported despite the endless body.
  const Case cases[] = {
      {"not JSON", TestReply{200, {}, "<html>oops</html>"},
       "网络检查失败：invalid update manifest: expected value at line 1 column 1"},
      {"server error", TestReply{500, {}, "{}"}, "网络检查失败：the update feed answered with status 500"},
      {"bad version", TestReply{200, {}, R"({"version":"latest","platforms":{}})"},
       "网络检查失败：invalid semantic version `latest`: expected major.minor.patch"},
      {"no archive for this platform",
       TestReply{200, {}, R"({"version":"0.7.0","platforms":{"darwin-aarch64":{"url":"https://a/b","signature":"s"}}})"},
       "网络检查失败：the update feed offers no archive for linux-x86_64"},
      {"malformed signature",
       TestReply{200, {}, R"({"version":"0.7.0","platforms":{"linux-x86_64":{"url":"https://a/b","signature":"s"}}})"},
       "网络检查失败：invalid signature: expected four lines"},
      {"endless answer", TestReply{.body = "[" + std::string(65535, ' '), .endless = true},
       "网络检查失败：the update feed's answer is larger than 1 MiB"},
      {"endless error page", TestReply{.status = 500, .body = "<p>error</p>", .endless = true},
       "网络检查失败：the update feed answered with status 500"},
  };
  for (const Case& c : cases) {
    // Only the feed route is replaced; the archive route keeps serving what was first published.
    server_.on("GET", "/beta/latest.json", c.feed);
    auto info = check_for_update(*app, pending);
    ASSERT_FALSE(info.ok()) << c.name;
    EXPECT_EQ(info.error(), c.error) << c.name;
    EXPECT_TRUE(holds_update()) << c.name;
  }

  // The archive route still serves the first check's archive.
  auto status = install_update(*app, pending);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(installed(), testing::runnable("new"));
}

TEST_F(DesktopUpdaterTest, ReportsAnUnreachableFeed) {
  // A separate app with its own registration, so the fixture's registration stays untouched.
  shell::HeadlessBackend other_backend;
  auto other_app = other_backend.app();
  UpdaterSettings unreachable = settings();
  unreachable.feed = "https://127.0.0.1:1/beta/latest.json";
  ASSERT_TRUE(register_updater(*other_app, unreachable).ok());
  EXPECT_EQ(check_for_update(*other_app, pending).error(),
            "网络检查失败：error sending request for url (https://127.0.0.1:1/beta/latest.json)");
}

// A build whose feed is still the placeholder asks nothing: its check
// refuses before any request, and so nothing is ever offered to install.
TEST_F(DesktopUpdaterTest, APlaceholderFeedIsNeverAsked) {
  // The archive is published, so the empty request log below shows that nothing asked for it.
  publish_signed("0.6.3");
  shell::HeadlessBackend other_backend;
  auto other_app = other_backend.app();
  UpdaterSettings placeholder = settings();
  placeholder.placeholder_feed = true;
  ASSERT_TRUE(register_updater(*other_app, placeholder).ok());
  // The error is the settings text followed by the no-feed text.
  EXPECT_EQ(check_for_update(*other_app, pending).error(), std::string(kUpdateSettingsText) + kNoUpdateFeedText);
  EXPECT_EQ(install_update(*other_app, pending).error(), kNoPendingUpdateText);
  // Neither the check nor the install sent any request to the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DesktopUpdaterTest, EmitsStartedProgressAndDownloadedInOrder) {
  // A program padded with 300000 bytes makes a large download to spread across progress events.
  std::string archive = testing::make_archive({{"tovik-desk", testing::runnable(std::string(300000, 'p'))}});
  std::string signature = key.sign(archive, signed_comment("0.6.3"));

  // Without a content length: "started" carries null.
  publish("0.6.3", signature, TestReply{200, {}, archive, true});
  ASSERT_TRUE(check_for_update(*app, pending).ok());
  ASSERT_TRUE(install_update(*app, pending).ok());
  auto events = progress_events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), R"(tovik-update-progress {"contentLength":null,"phase":"started"})");
  EXPECT_TRUE(events[1].starts_with(R"(tovik-update-progress {"chunkLength":)"));
  EXPECT_EQ(events.back(), R"(tovik-update-progress {"phase":"downloaded"})");
  std::size_t total = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    auto payload = Json::parse(events[i].substr(events[i].find(' ') + 1));
    // Each progress payload holds exactly two keys: phase and chunkLength.
    EXPECT_EQ(payload.size(), 2u);
    EXPECT_EQ(payload["phase"], "progress");
    total += payload["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, archive.size());

  // A download with no chunk at all: only "downloaded", then the check of an
  // (empty, validly signed) archive fails.
  app->clear_operations();
  // The signature over empty bytes is genuine. The download succeeds with zero bytes, so the
  // failure comes from unpacking, not from verification.
  publish("0.6.4", key.sign("", signed_comment("0.6.4")), TestReply{200, {}, ""});
  ASSERT_TRUE(check_for_update(*app, pending).ok());
  auto status = install_update(*app, pending);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("更新包下载、签名验证或安装失败：unreadable archive")) << status.error();
  // With no bytes received, neither "started" nor any progress event is emitted; only "downloaded"
  // is.
  EXPECT_EQ(progress_events(), std::vector<std::string>{R"(tovik-update-progress {"phase":"downloaded"})"});
}

TEST_F(DesktopUpdaterTest, FailedEmissionsDoNotStopTheInstallation) {
  publish_signed("0.6.3");
  // Every progress emission fails, as when no window is open; the installation must go on
  // regardless.
  app->fail_operation("emit_all", "no windows");
  ASSERT_TRUE(check_for_update(*app, pending).ok());
  auto status = install_update(*app, pending);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(installed(), testing::runnable("new"));
}

TEST_F(DesktopUpdaterTest, SecondInstallAfterOneCheckNeedsANewCheck) {
  std::string archive = testing::make_archive({{"tovik-desk", testing::runnable("new")}});
  publish("0.6.3", key.sign(archive, signed_comment("0.6.3")),
          TestReply{200, {}, archive, false, {}, std::chrono::milliseconds(300)});
  ASSERT_TRUE(check_for_update(*app, pending).ok());
  // The first installation is still downloading when the second arrives.
  auto first = std::async(std::launch::async, [&] { return install_update(*app, pending); });
  auto asked_for_archive = [&] {
    for (const auto& request : server_.requests())
      if (request.path == kArchivePath) return true;
    return false;
  };
  // Polls every 10 ms, for up to 60 s in all, until the first installation has requested the
  // archive. Only then is the slot known to be empty.
  for (int i = 0; i < 6000 && !asked_for_archive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(asked_for_archive());
  // The first install took the update out of the slot when it started, so a concurrent install
  // finds nothing to install.
  EXPECT_EQ(install_update(*app, pending).error(), "请先检查更新");
  ASSERT_TRUE(first.get().ok());
  // A finished installation does not put the update back.
  EXPECT_EQ(install_update(*app, pending).error(), "请先检查更新");
}

TEST_F(DesktopUpdaterTest, ABrokenLockAnswersItsText) {
  publish_signed("0.6.3");
  ASSERT_TRUE(check_for_update(*app, pending).ok());
  // Throwing while the slot's guard is held leaves the slot lock broken.
  try {
    auto held = pending.slot.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // After that, both commands answer the same fixed text instead of checking or installing.
  EXPECT_EQ(check_for_update(*app, pending).error(), "更新状态暂时不可用");
  EXPECT_EQ(install_update(*app, pending).error(), "更新状态暂时不可用");
  EXPECT_EQ(installed(), testing::runnable("old"));
  EXPECT_TRUE(server_.requests().size() >= 2u);
}

TEST_F(DesktopUpdaterTest, UnusableSettingsAreRefused) {
  shell::HeadlessBackend fresh;
  // An app where register_updater never ran answers with the configuration error.
  EXPECT_EQ(check_for_update(*fresh.app(), pending).error(), "更新服务配置异常：the update component is not registered");

  struct Case {
    const char* name;
    std::function<void(UpdaterSettings&)> edit;
    std::string error;
  };
  // Each case spoils one setting. Settings that would allow downgrades or accept signatures
  // without a version are refused outright, and "0.6" lacks a patch number.
  const Case cases[] = {
      {"plain http feed", [](UpdaterSettings& s) { s.feed = "http://127.0.0.1/beta/latest.json"; },
       "the update feed `http://127.0.0.1/beta/latest.json` is not an https address"},
      {"bad key", [](UpdaterSettings& s) { s.public_key = "AAAA"; },
       "invalid public key: expected a comment line and a key line"},
      {"downgrades", [](UpdaterSettings& s) { s.allow_downgrades = true; }, "downgrades must be refused"},
      {"unsigned versions", [](UpdaterSettings& s) { s.require_signed_version = false; },
       "signatures must name the version"},
      {"running version", [](UpdaterSettings& s) { s.current_version = "0.6"; },
       "invalid semantic version `0.6`: expected major.minor.patch"},
  };
  for (const Case& c : cases) {
    UpdaterSettings s = settings();
    c.edit(s);
    shell::HeadlessBackend other;
    EXPECT_EQ(register_updater(*other.app(), s).error(), c.error) << c.name;
    // A refused registration stores no component in the app's state.
    EXPECT_EQ(other.app()->state().get<UpdateComponent>(), nullptr) << c.name;
  }
}

TEST_F(DesktopUpdaterTest, TheBuiltInSettingsRegister) {
  shell::HeadlessBackend other;
  // The running binary is the test program itself, so the target names its file.
  auto program = shell::running_program_path();
  ASSERT_TRUE(program.ok()) << program.error();
  // The built-in context supplies the feed, the key and the running version.
  ASSERT_TRUE(register_updater(*other.app(), build_context(), install_target_of(*program, shell::linux_install_platform())).ok());
  auto component = other.app()->state().get<UpdateComponent>();
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->settings.current_version, "0.6.2-beta.5");
  EXPECT_TRUE(component->settings.feed.ends_with("/beta/latest.json"));
  EXPECT_EQ(component->settings.target.executable, "native_tests");
}

TEST_F(DesktopUpdaterTest, DesktopInfoNamesTheRunningVersion) {
  // A build without a real backend adds its placeholders (placeholder_build_test).
  EXPECT_TRUE(desktop_info(*app, build_context())
                  ->starts_with(R"({"version":"0.6.2-beta.5","updatesEnabled":true,"backendLocked":true)"));
}

TEST_F(DesktopUpdaterTest, TheBimoWindowIsRefusedAndNothingChanges) {
  // The commands are routed through the real command table, so the window check in dispatch
  // applies.
  const CommandTable commands =
      desktop_updater_commands({.desktop_info = [](shell::App& a) { return desktop_info(a, build_context()); }});
  backend.install({nullptr, nullptr, [&](shell::App& a, shell::CommandCall c) {
                     dispatch_command(a, std::move(c), commands);
                   }});
  // The dispatched commands find their pending slot in the app's state, not in the fixture's
  // member.
  auto shared_pending = std::make_shared<PendingUpdate>();
  app->state().manage(shared_pending);
  publish_signed("0.6.3");
  ASSERT_TRUE(check_for_update(*app, *shared_pending).ok());
  for (const char* name : {"desktop_info", "check_for_update", "install_update"}) {
    // The same calls come from the window labelled "bimo".
    auto answer = app->invoke("bimo", name, "{}");
    // Waits at most 60 s, so a hung command fails the test instead of blocking it.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto result = answer.get();
    EXPECT_FALSE(result.resolved) << name;
    EXPECT_EQ(result.text, "仅主窗口可以操作软件更新") << name;
  }
  // The refused install left the checked update in place.
  EXPECT_NE(**shared_pending->slot.lock(), nullptr);
  EXPECT_EQ(installed(), testing::runnable("old"));
}

TEST_F(DesktopUpdaterTest, ARestartThatFailsSaysTheNewVersionStartsNextTime) {
  publish_signed("0.6.3");
  ASSERT_TRUE(check_for_update(*app, pending).ok());
  // The program is already replaced when the restart fails.
  app->fail_operation("restart", "cannot start /opt/tovik-desk/tovik-desk: Permission denied");
  auto status = install_update(*app, pending);
  // The error tells the user that the new version runs at the next start.
  EXPECT_EQ(status.error(),
            "新版本已安装，将在下次启动时运行；自动重启失败：cannot start /opt/tovik-desk/tovik-desk: Permission denied");
  EXPECT_EQ(installed(), testing::runnable("new"));
  EXPECT_FALSE(app->restart_requested());
  // After a failed restart the app must not exit.
  for (const auto& op : app->operations()) EXPECT_FALSE(op.starts_with("exit")) << op;
}

TEST_F(DesktopUpdaterTest, ArchivesPastTheirSizeAreRefusedAndLeaveNothing) {
  shell::HeadlessBackend limited_backend;
  auto limited = limited_backend.app();
  UpdaterSettings small = settings();
  // 1 << 20 is 1048576 bytes, the 1 MiB named in every error of this test.
  small.limits.max_archive = 1 << 20;
  ASSERT_TRUE(register_updater(*limited, small).ok());
  const std::string archive = publish_signed("0.6.3");
  // Signing the served bytes again gives a valid signature for the same archive.
  const std::string signature = key.sign(archive, signed_comment("0.6.3"));
  // 3 << 20 is 3145728 bytes, sent with its Content-Length, so the answer announces three times
  // the limit.
  const std::string big(3 << 20, 'z');

  struct Case {
    const char* name;
    TestReply reply;
    std::optional<std::uint64_t> size;
    std::string error;
  };
  // "longer than the manifest states" is chunked, so it has no Content-Length, and its four extra
  // bytes are caught while arriving. "manifest states more than the limit" states 2 << 20 =
  // 2097152 bytes and is refused on the stated size alone.
  const Case cases[] = {
      {"endless", TestReply{.body = std::string(65536, 'z'), .endless = true}, std::nullopt,
       "the archive is larger than 1 MiB"},
      {"announced too large", TestReply{.body = big}, std::nullopt, "the archive is larger than 1 MiB"},
      {"longer than the manifest states", TestReply{.body = archive + "tail", .chunked = true}, archive.size(),
       "the archive is larger than the manifest states (" + std::to_string(archive.size()) + " bytes)"},
      {"shorter than the manifest states", TestReply{.body = archive}, archive.size() + 1,
       "the archive has " + std::to_string(archive.size()) + " bytes, not the " + std::to_string(archive.size() + 1) +
           " that the manifest states"},
      {"manifest states more than the limit", TestReply{.body = archive}, std::uint64_t{2} << 20,
       "the archive of 2097152 bytes is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    publish("0.6.3", signature, c.reply, std::nullopt, c.size);
    // The fixture's slot works with the limited app, because the slot is passed to each call.
    ASSERT_TRUE(check_for_update(*limited, pending).ok()) << c.name;
    EXPECT_EQ(install_update(*limited, pending).error(), "更新包下载、签名验证或安装失败：" + c.error) << c.name;
    EXPECT_EQ(installed(), testing::runnable("old")) << c.name;
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"}) << c.name;
  }
  // The size the manifest states, when it is right, is no obstacle.
  publish("0.6.3", signature, TestReply{.body = archive}, std::nullopt, archive.size());
  ASSERT_TRUE(check_for_update(*limited, pending).ok());
  auto status = install_update(*limited, pending);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(installed(), testing::runnable("new"));
}

TEST_F(DesktopUpdaterTest, AFolderThatIsNotTheProgramsOwnIsRefusedBeforeTheDownload) {
  // Without the marker, and with a foreign file inside, the folder does not count as the program's
  // own.
  fs::remove(program_dir / kOwnDirectoryMarker);
  testing::write_file(program_dir / "other-tool", "neighbour");
  publish_signed("0.6.3");
  ASSERT_TRUE(check_for_update(*app, pending).ok());
  auto status = install_update(*app, pending);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("更新包下载、签名验证或安装失败：the program's folder " + program_dir.string() +
                                         " is not marked as its own"))
      << status.error();
  // The refusal happens before the archive is requested, and the neighbour file keeps its content.
  for (const auto& request : server_.requests()) EXPECT_NE(request.path, kArchivePath);
  EXPECT_EQ(testing::read_file(program_dir / "other-tool"), "neighbour");
  EXPECT_FALSE(app->restart_requested());
}

TEST_F(DesktopUpdaterTest, RegisteringRemovesWhatAKilledInstallationLeft) {
  // Leftovers of a killed installation: a staging folder and a partial download, both named after
  // the program beside its folder.
  fs::create_directories(root.path() / ".tovik-desk.update-k1ll3d/share");
  testing::write_file(root.path() / ".tovik-desk.update-d0wnld", "part of a download");
  shell::HeadlessBackend next_start;
  // Registering at the next start removes both leftovers.
  ASSERT_TRUE(register_updater(*next_start.app(), settings()).ok());
  EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"});
}

// A start from a folder that was never installed (no marker: a download
// folder, a build folder) leaves nothing beside it, not even a lock file.
TEST_F(DesktopUpdaterTest, AStartFromAFolderNeverInstalledLeavesNothingBesideIt) {
  testing::TempDir downloads;
  // This folder has no marker, because it was unpacked and never installed.
  testing::write_file(downloads.path() / "tovik-desk/tovik-desk", testing::runnable("old"), true);
  UpdaterSettings unpacked = settings();
  unpacked.target.directory = downloads.path() / "tovik-desk";
  shell::HeadlessBackend start;
  ASSERT_TRUE(register_updater(*start.app(), unpacked).ok());
  std::vector<std::string> beside;
  // Lists everything beside the folder, lock file included.
  for (const auto& entry : fs::directory_iterator(downloads.path())) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"tovik-desk"});
}

// Hostile updates run in the update child, which reports its own peak
// memory: it may grow by less than half of what it downloads or unpacks.
TEST_F(DesktopUpdaterTest, HostileUpdatesKeepMemoryBounded) {
  // In a build with AddressSanitizer, freed memory waits in its quarantine
  // and would count as growth; without it, the option is ignored.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // Keeps any options already set and appends the quarantine setting after a colon.
  const std::string no_quarantine =
      "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer + std::string(":") : "") + "quarantine_size_mb=0";
  struct Outcome {
    std::string text;
    long peak_kib = 0;
  };
  auto run_update = [&] {
    // 48 << 20 is 50331648 bytes, passed as both limits given to the child.
    constexpr std::uint64_t kLimit = 48 << 20;
    auto run = testing::run_child({testing::update_child(), "update", settings().feed, key.public_key_setting(),
                                   program_dir.string(), std::to_string(kLimit), std::to_string(kLimit)},
                                  {no_quarantine});
    Outcome outcome;
    // The first line of output is the outcome text. The peak is read after "\npeak ", which is 6
    // characters, as a number of KiB.
    outcome.text = run.output.substr(0, run.output.find('\n'));
    auto peak = run.output.find("\npeak ");
    EXPECT_NE(peak, std::string::npos) << run.output;
    if (peak != std::string::npos) outcome.peak_kib = std::atol(run.output.c_str() + peak + 6);
    return outcome;
  };
  publish_signed("0.6.3");
  // A normal update gives the baseline peak. It replaces the program, so the old one is written
  // back afterwards.
  auto baseline = run_update();
  ASSERT_EQ(baseline.text, "ok");
  testing::write_file(program_dir / "tovik-desk", testing::runnable("old"), true);

  // The signature over "x" never matters, because the 48 MiB download cap ends the run first.
  publish("0.6.3", key.sign("x", signed_comment("0.6.3")), TestReply{.body = std::string(65536, 'e'), .endless = true});
  auto endless = run_update();
  EXPECT_EQ(endless.text, "the archive is larger than 48 MiB");
  // Growth must stay below 24 MiB, half of the 48 MiB limit. For example, a baseline of 30000 KiB
  // allows at most 54575 KiB.
  EXPECT_LT(endless.peak_kib, baseline.peak_kib + 24 * 1024);

  testing::TempDir bomb_dir;
  testing::write_file(bomb_dir.path() / "tovik-desk", testing::runnable("bomb"), true);
  // A 128 MiB file of zeros packs into an archive under 1 MiB. It passes the download cap but
  // unpacks past 48 MiB.
  ASSERT_EQ(testing::run_program({"truncate", "-s", "128M", (bomb_dir.path() / "zeros").string()}), 0);
  const std::string bomb = testing::make_archive_of(bomb_dir.path(), {"tovik-desk", "zeros"});
  ASSERT_LT(bomb.size(), 1u << 20);
  publish("0.6.3", key.sign(bomb, signed_comment("0.6.3")), TestReply{.body = bomb});
  auto unpacked = run_update();
  EXPECT_EQ(unpacked.text, "the archive unpacks to more than 48 MiB");
  EXPECT_LT(unpacked.peak_kib, baseline.peak_kib + 24 * 1024);
  // The refused archive leaves the old program and nothing beside its folder.
  EXPECT_EQ(installed(), testing::runnable("old"));
  EXPECT_EQ(siblings(), std::vector<std::string>{"tovik-desk"});
}

}  // namespace
}  // namespace tovik
