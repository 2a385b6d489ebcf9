// The run sequence as a sysop sees it: the real obrix program run as a
// process against a real board, checked line by line in its log.
#include "driver/run_sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "admin/board_admin.h"
#include "base/failure.h"
#include "board/board.h"
#include "platform/file_lock.h"
#include "platform/staging.h"
#include "support/fakes.h"
#include "support/forwarding_server.h"
#include "support/test_board.h"
#include "support/test_support.h"

namespace obrix {
namespace {

using ::testing::HasSubstr;
using testing::LogMessages;
using testing::RunProgram;
using testing::TempDir;

const std::vector<std::string> kBanner = {std::string(50, '-'), "Obrix version 1.0.239PR1",
                                          "Copyright (c) 2026 The Obrix Project"};

// The board's one caller besides the sysop.
const testing::BoardSetup kJoeAlone = {.users = {{"Joe Caller", "Secret", ""}}};

class RunSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boardPath_ = dir_ / "board.db";
    testing::CopyTemplate(kJoeAlone, boardPath_);
    board::BoardAdmin::Open(boardPath_).AddConference(1, "General", 3, {});
    program_ = testing::InstallObrix(dir_.path());
  }

  testing::ProcessResult Run(const std::vector<std::string>& args,
                             std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!env.count("OBRIX_BOARD")) env["OBRIX_BOARD"] = boardPath_;
    return RunProgram(argv, dir_.path(), env);
  }

  std::vector<std::string> Log() { return LogMessages(dir_ / "obrix.log"); }

  // Runs `step` in this process against `server` (a wrapper around the real
  // board), with the board named as the program finds it and the log and
  // work directory of the test's folder.
  template <typename Step>
  auto InProcess(Server& server, RunState& state, Step step) {
    ActivityLog log(dir_ / "obrix.log");
    state.programDirectory = dir_.path();
    RunContext context{server, log, state};
    SetEnvironment("OBRIX_BOARD", boardPath_);
    auto result = step(context);
    SetEnvironment("OBRIX_BOARD", std::nullopt);
    return result;
  }

  static std::vector<std::string> WithBanner(std::vector<std::string> lines) {
    lines.insert(lines.begin(), kBanner.begin(), kBanner.end());
    return lines;
  }

  TempDir dir_;
  std::string boardPath_;
  std::string program_;
};

TEST_F(RunSequenceTest, NoArgumentsReportsEveryMissingValueWithoutConnecting) {
  // The board file does not even exist: the run must not try to reach it.
  const auto result = Run({}, {{"OBRIX_BOARD", dir_ / "missing.db"}});
  EXPECT_EQ(result.status, kExitCommandLine);
  EXPECT_EQ(Log(),
            WithBanner(
                {"ERROR - Command line syntax error", "/U - Parameter not specified for USER NAME.",
                 "/P - Parameter not specified for PASSWORD.",
                 "/DOWNLOAD or /UPLOAD not specified for operation type.", "Exiting program."}));
  EXPECT_FALSE(testing::Exists(dir_ / "missing.db"));
}

TEST_F(RunSequenceTest, AMissingPasswordIsReportedAlone) {
  const auto result = Run({"/U", "Joe", "Caller", "/DOWNLOAD"});
  EXPECT_EQ(result.status, kExitCommandLine);
  EXPECT_EQ(Log(), WithBanner({"ERROR - Command line syntax error",
                               "/P - Parameter not specified for PASSWORD.", "Exiting program."}));
}

TEST_F(RunSequenceTest, HelpPrintsTheUsageAndExtraWordsEndTheRun) {
  const auto help = Run({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_THAT(help.output, ::testing::StartsWith("Usage: obrix /U NAME /P PASSWORD /DOWNLOAD"));
  EXPECT_FALSE(testing::Exists(dir_ / "obrix.log"));

  const auto extra = Run({"/U", "Joe", "Caller", "/P", "Secret", "word", "/DOWNLOAD", "/FOO"});
  EXPECT_EQ(extra.status, kExitCommandLine);
  EXPECT_EQ(Log(), WithBanner({"ERROR - Command line syntax error",
                               "Not understood: the unknown switch /FOO",
                               "Not understood: 1 word after the password, which is one word",
                               "Exiting program."}));
}

// The BBS passes the caller's name in its own character set: the locale's,
// or the one OBRIX_CHARSET names; the C locale passes the board's bytes.
TEST_F(RunSequenceTest, TheNameIsReadInTheBbssCharacterSet) {
  auto admin = board::BoardAdmin::Open(boardPath_);
  admin.SetHashCost(board::HashCost::kMinimum);
  admin.AddUser("Jos\xC9 M\xDCller", "pw", "");
  const struct {
    const char* charset;  // OBRIX_CHARSET ("": none, in the C locale)
    std::string name;
    int status;
  } kCases[] = {
      {"UTF-8", "Jos\xC3\xA9 M\xC3\xBCller", kExitOk},
      {"CP437", "Jos\x82 M\x81ller", kExitOk},
      {"", "Jos\xE9 M\xFCller", kExitOk},
      {"UTF-8", "Jos\xE9 M\xFCller", kExitCommandLine},                    // not UTF-8
      {"UTF-8", "Jos\xE2\x82\xAC\xE2\x80\xB0\xC4\x80", kExitCommandLine},  // no Windows-1252 for it
  };
  for (const auto& c : kCases) {
    std::map<std::string, std::string> env = {{"LC_ALL", "C"}, {"OBRIX_WORK", dir_ / "work"}};
    if (*c.charset) env["OBRIX_CHARSET"] = c.charset;
    std::filesystem::remove(dir_ / "obrix.log");
    const auto run = Run({"/U", c.name, "/P", "pw", "/DOWNLOAD"}, env);
    EXPECT_EQ(run.status, c.status) << c.charset << " " << c.name;
    if (c.status == kExitOk) {
      EXPECT_THAT(Log(), ::testing::Contains("Logged in as JOS\xC9 M\xDCLLER"));
    }
  }
}

TEST_F(RunSequenceTest, AnUnknownUserIsNotFound) {
  const auto result = Run({"/U", "Nobody", "Here", "/P", "x", "/DOWNLOAD"});
  EXPECT_EQ(result.status, kExitSession);
  EXPECT_EQ(Log(), WithBanner({"Connecting to Wildcat...", "User Record not found.",
                               "Disconnected from Wildcat."}));
}

TEST_F(RunSequenceTest, AWrongPasswordCannotLogIn) {
  const auto result = Run({"/U", "joe", "caller", "/P", "wrong", "/DOWNLOAD"});
  EXPECT_EQ(result.status, kExitSession);
  EXPECT_EQ(Log(), WithBanner({"Connecting to Wildcat...", "Unable to LOGIN as JOE CALLER",
                               "Disconnected from Wildcat."}));
}

// The run ends at once, and its log says why, naming the board as the
// sysop named it and never a password.
TEST_F(RunSequenceTest, AnUnreachableBoardEndsTheRunAtOnceAndSaysWhy) {
  testing::WriteFile(dir_ / "notaboard.db", "this is not a board");
  std::filesystem::create_directory(dir_ / "folder.db");
  const struct {
    std::string board;
    std::string why;
  } kCases[] = {
      {dir_ / "missing.db", "Cannot open the board " + dir_ / "missing.db" + ": no such file"},
      {dir_ / "folder.db", "Cannot open the board " + dir_ / "folder.db" + ": not a plain file"},
      {dir_ / "notaboard.db",
       "Cannot open the board " + dir_ / "notaboard.db" + ": not a board (not a database file)"},
      {"postgresql://bob:hunter2@127.0.0.1:1/board",
       "Cannot open the board PostgreSQL database board on 127.0.0.1 port 1: "},
      {"dbnme=board host=x",  // a connection string with a misspelt keyword
       "Cannot open the board dbnme=board host=x: no such file; a PostgreSQL connection string "
       "begins with a keyword libpq knows"},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove(dir_ / "obrix.log");
    const auto result =
        Run({"/U", "Joe", "Caller", "/P", "secret", "/DOWNLOAD"}, {{"OBRIX_BOARD", c.board}});
    EXPECT_EQ(result.status, kExitSession);
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), WithBanner({}).size() + 3) << c.board;
    EXPECT_EQ(log[log.size() - 3], "Connecting to Wildcat...");
    EXPECT_THAT(log[log.size() - 2], ::testing::StartsWith(c.why));
    EXPECT_THAT(log[log.size() - 2], ::testing::Not(::testing::HasSubstr("hunter2")));
    EXPECT_EQ(log.back(), "Unable to Connect to Wildcat");
  }
  EXPECT_FALSE(testing::Exists(dir_ / "missing.db"));
}

TEST_F(RunSequenceTest, AFirstDownloadCreatesTheWorkDirectory) {
  ASSERT_FALSE(testing::Exists(dir_ / "Qwk"));
  Run({"/U", "Joe", "Caller", "/P", "secret", "/DOWNLOAD"});
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Qwk"));
  const auto log = Log();
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 6),
            WithBanner({"Connecting to Wildcat...", "Logged in as JOE CALLER",
                        "Starting QWK Download process..."}));
  EXPECT_EQ(log.back(), "Disconnected from Wildcat.");
}

TEST_F(RunSequenceTest, AnUploadWithoutWorkDirectoryFailsItsInitialisation) {
  const auto result = Run({"/U", "Joe", "Caller", "/P", "secret", "/UPLOAD"});
  EXPECT_EQ(result.status, kExitOperationFailed);
  EXPECT_EQ(Log(), WithBanner({"Connecting to Wildcat...", "Logged in as JOE CALLER",
                               "Upload Initialization Failed", "Disconnected from Wildcat."}));
  EXPECT_FALSE(testing::Exists(dir_ / "Qwk"));
}

TEST_F(RunSequenceTest, AWorkDirectoryThatIsAPlainFileFailsBothOperations) {
  testing::WriteFile(dir_ / "Qwk", "not a folder");
  auto result = Run({"/U", "Joe", "Caller", "/P", "secret", "/DOWNLOAD"});
  EXPECT_EQ(result.status, kExitOperationFailed);
  EXPECT_EQ(Log(), WithBanner({"Connecting to Wildcat...", "Logged in as JOE CALLER",
                               "Download Initialization Failed", "Disconnected from Wildcat."}));
  std::filesystem::remove(dir_ / "obrix.log");
  result = Run({"/U", "Joe", "Caller", "/P", "secret", "/UPLOAD"});
  EXPECT_EQ(result.status, kExitOperationFailed);
  EXPECT_EQ(Log(), WithBanner({"Connecting to Wildcat...", "Logged in as JOE CALLER",
                               "Upload Initialization Failed", "Disconnected from Wildcat."}));
}

TEST_F(RunSequenceTest, ASecondRunWaitsForTheWorkDirectory) {
  std::filesystem::create_directory(dir_ / "Qwk");
  auto holder = FileLock::Acquire(dir_ / "Qwk/obrix.lock", 1);
  ASSERT_TRUE(holder.has_value());

  testing::ProcessResult waited;
  std::thread second([&] { waited = Run({"/U", "Joe", "Caller", "/P", "secret", "/UPLOAD"}); });
  // Wait (boundedly) for its log-in, then give it time to go further.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto loggedIn = [&] {
    return testing::Exists(dir_ / "obrix.log") && !Log().empty() &&
           Log().back() == "Logged in as JOE CALLER";
  };
  while (!loggedIn() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // Still waiting: logged in, but its operation has not started.
  auto log = Log();
  EXPECT_EQ(log.back(), "Logged in as JOE CALLER");
  holder.reset();
  second.join();
  log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Starting QWK Upload process..."), log.end());
  EXPECT_EQ(log.back(), "Disconnected from Wildcat.");
}

TEST_F(RunSequenceTest, ARunThatCannotHaveTheWorkDirectoryGivesUp) {
  std::filesystem::create_directory(dir_ / "Qwk");
  auto holder = FileLock::Acquire(dir_ / "Qwk/obrix.lock", 1);
  ASSERT_TRUE(holder.has_value());
  const auto result =
      Run({"/U", "Joe", "Caller", "/P", "secret", "/UPLOAD"}, {{"OBRIX_LOCK_WAIT", "0.5"}});
  EXPECT_EQ(result.status, kExitOperationFailed);
  EXPECT_EQ(Log(), WithBanner({"Connecting to Wildcat...", "Logged in as JOE CALLER",
                               "Work directory in use by another run.",
                               "Upload Initialization Failed", "Disconnected from Wildcat."}));
}

TEST_F(RunSequenceTest, ALogThatCannotBeWrittenEndsTheRunWithItsOwnStatus) {
  std::filesystem::create_directory(dir_ / "obrix.log");  // a folder cannot be appended to
  const auto result = Run({"/U", "Joe", "Caller", "/P", "secret", "/DOWNLOAD"});
  EXPECT_EQ(result.status, kExitLog);
  // The run's folder is named in full: the sysop reads it far from there.
  EXPECT_THAT(testing::TextOf(result.output),
              ::testing::StartsWith("obrix: cannot write the log " + dir_ / "obrix.log" + ": "));
}

TEST_F(RunSequenceTest, ThePasswordReachesTheLogInUpperCased) {
  // A thin wrapper around the real board that records the password that
  // reaches the log-in.
  class PasswordSpy : public testing::ForwardingServer {
   public:
    using ForwardingServer::ForwardingServer;
    bool vbLoginUserEx(int32_t id, const std::string& pw, int32_t f, const std::string& app,
                       UserRecord& u) override {
      seen = pw;
      return inner_.vbLoginUserEx(id, pw, f, app, u);
    }
    std::string seen;
  };

  board::Board real;
  PasswordSpy spy(real);
  RunState state;
  InProcess(spy, state,
            [](RunContext& context) { return Main(context, "/U Joe Caller /P sEcReT /UPLOAD"); });
  EXPECT_EQ(spy.seen, "SECRET");
  EXPECT_THAT(Log(), ::testing::Contains("Logged in as JOE CALLER"));
  EXPECT_GT(state.UserId, 0);
  // The run ended the session before it returned.
  EXPECT_FALSE(real.WildcatServerDeleteContext());
}

}  // namespace
}  // namespace obrix

namespace obrix {
namespace {

TEST_F(RunSequenceTest, ABoardWithoutConferencesCannotStartADownload) {
  TempDir other;
  const std::string empty = other / "empty.db";
  testing::CopyTemplate(kJoeAlone, empty);
  const auto result =
      Run({"/U", "Joe", "Caller", "/P", "secret", "/DOWNLOAD"}, {{"OBRIX_BOARD", empty}});
  EXPECT_EQ(result.status, kExitOperationFailed);
  EXPECT_EQ(Log(), WithBanner({"Connecting to Wildcat...", "Logged in as JOE CALLER",
                               "Download Initialization Failed", "Disconnected from Wildcat."}));
}

}  // namespace
}  // namespace obrix

namespace obrix {
namespace {

TEST_F(RunSequenceTest, ABoardThatFailsDuringTheLogInEndsTheSessionCleanly) {
  class FailingLookup : public testing::ForwardingServer {
   public:
    using ForwardingServer::ForwardingServer;
    bool vbGetUserByName(std::string&, UserRecord&, int32_t&) override {
      throw Failure(kFailureServer, "board database error: disk I/O error");
    }
    bool WildcatServerDeleteContext() override {
      deleted = true;
      return inner_.WildcatServerDeleteContext();
    }
    bool deleted = false;
  };
  board::Board real;
  FailingLookup failing(real);
  RunState state;
  const int status = InProcess(failing, state, [](RunContext& context) {
    return Main(context, "/U Joe Caller /P secret /DOWNLOAD");
  });
  EXPECT_EQ(status, kExitSession);
  EXPECT_TRUE(failing.deleted);
  EXPECT_EQ(Log(), WithBanner({"Connecting to Wildcat...",
                               "Server failure # 1000: board database error: disk I/O error",
                               "Disconnected from Wildcat."}));
}

}  // namespace
}  // namespace obrix

namespace obrix {
namespace {

// The real board with one fault on cue: `fault` sees the server path of
// every WcExistFile and "makewild" for every vbGetMakewild, and may throw
// or break the log. Records whether the server context was deleted.
class SessionProbe : public testing::ForwardingServer {
 public:
  SessionProbe(Server& inner, std::function<void(const std::string&)> fault)
      : ForwardingServer(inner), fault_(std::move(fault)) {}
  bool WcExistFile(std::string& path) override {
    fault_(path);
    return inner_.WcExistFile(path);
  }
  bool vbGetMakewild(MakewildRecord& record) override {
    fault_("makewild");
    return inner_.vbGetMakewild(record);
  }
  bool WildcatServerDeleteContext() override {
    deleted = true;
    return inner_.WildcatServerDeleteContext();
  }
  bool deleted = false;

 private:
  std::function<void(const std::string&)> fault_;
};

class RunEndTest : public RunSequenceTest {
 protected:
  int RunWith(const std::string& arguments, std::function<void(const std::string&)> fault) {
    board::Board real;
    SessionProbe probe(real, std::move(fault));
    RunState state;
    const int status =
        InProcess(probe, state, [&](RunContext& context) { return RunMain(context, arguments); });
    deleted_ = probe.deleted;
    return status;
  }

  bool WorkDirectoryFree() { return FileLock::Acquire(dir_ / "Qwk/obrix.lock", 0).has_value(); }

  bool deleted_ = false;
};

TEST_F(RunEndTest, TheSessionEndsOnEveryPath) {
  std::filesystem::create_directory(dir_ / "Qwk");
  struct Case {
    const char* name;
    std::string arguments;
    std::function<void(const std::string&)> fault;
    int status;
    std::vector<std::string> lastLines;
  };
  const auto none = [](const std::string&) {};
  const auto boardBreaks = [](const std::string& call) {
    if (call == "makewild") throw std::runtime_error("the board's connection broke");
  };
  const Case cases[] = {
      {"a refused log-in",
       "/U Joe Caller /P wrong /UPLOAD",
       none,
       kExitSession,
       {"Unable to LOGIN as JOE CALLER", "Disconnected from Wildcat."}},
      {"the operation's end",
       "/U Joe Caller /P secret /UPLOAD",
       none,
       kExitOperationFailed,
       {"Upload failed.", "Disconnected from Wildcat."}},
      {"an unexpected failure",
       "/U Joe Caller /P secret /UPLOAD",
       boardBreaks,
       kExitOperationFailed,
       // The upload's initialiser reads the packet id, holding the lock.
       {"Logged in as JOE CALLER", "Unexpected failure: the board's connection broke"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "obrix.log");
    EXPECT_EQ(RunWith(c.arguments, c.fault), c.status);
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), c.lastLines.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(c.lastLines.size()),
                                       log.end()),
              c.lastLines);
    EXPECT_TRUE(deleted_);
    EXPECT_TRUE(WorkDirectoryFree());
  }
}

TEST_F(RunEndTest, ALogThatBreaksMidDownloadPassesEveryHandlerAndEndsTheRun) {
  auto admin = board::BoardAdmin::Open(boardPath_);
  board::PostRequest mail;
  mail.conference = 1;
  mail.from = "Sysop";
  mail.to = "Joe Caller";
  mail.subject = "Hi";
  mail.text = "x";
  admin.Post(mail);
  admin.SetVar("JOE CALLER", "IncludeNewFiles", "1");
  // The goodbye screen is the last step before the new-files list, whose
  // steps ignore the board's failures.
  const auto logBreaks = [&](const std::string& call) {
    if (call.find("goodbye") == std::string::npos) return;
    std::filesystem::rename(dir_ / "obrix.log", dir_ / "before.log");
    std::filesystem::create_directory(dir_ / "obrix.log");
  };
  EXPECT_EQ(RunWith("/U Joe Caller /P secret /DOWNLOAD", logBreaks), kExitLog);
  EXPECT_THAT(LogMessages(dir_ / "before.log"),
              ::testing::Contains("Starting QWK Download process..."));
  // The run ended at once: no packet was built.
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "Qwk")) {
    EXPECT_NE(entry.path().extension(), ".qwk") << entry.path();
  }
  EXPECT_TRUE(deleted_);
  EXPECT_TRUE(WorkDirectoryFree());
}

}  // namespace
}  // namespace obrix

namespace obrix {
namespace {

// The real board, with a packet id of the test's choosing.
class PacketIdServer : public testing::ForwardingServer {
 public:
  PacketIdServer(Server& inner, std::string packetId)
      : ForwardingServer(inner), packetId_(std::move(packetId)) {}
  bool vbGetMakewild(MakewildRecord& record) override {
    const bool got = inner_.vbGetMakewild(record);
    record.packetId.Set(packetId_);
    return got;
  }

 private:
  std::string packetId_;
};

TEST_F(RunSequenceTest, APacketIdAgainstTheRuleReachesNoArchiver) {
  for (const std::string packetId : {"-d", "-", "A.B", "TOO-LONG1"}) {
    for (const char* operation : {"/DOWNLOAD", "/UPLOAD"}) {
      SCOPED_TRACE(packetId + " " + operation);
      std::filesystem::remove(dir_ / "obrix.log");
      std::filesystem::create_directory(dir_ / "Qwk");
      testing::WriteFile(dir_ / ("Qwk/" + packetId + ".rep"), "a packet for unzip");
      board::Board real;
      PacketIdServer server(real, packetId);
      testing::RecordingProcessRunner runner;
      RunState state;
      const int status = InProcess(server, state, [&](RunContext& context) {
        RunContext recorded{context.server, context.log, context.state, context.clock, runner};
        return Main(recorded, std::string("/U Joe Caller /P secret ") + operation);
      });
      EXPECT_EQ(status, kExitOperationFailed);
      EXPECT_THAT(runner.calls, ::testing::IsEmpty());
      EXPECT_THAT(Log(), ::testing::Contains("Cannot use the board's packet id \"" + packetId +
                                             "\": it must be 1 to 8 letters, digits, '_' or '-',"
                                             " not beginning with '-'"));
      EXPECT_TRUE(testing::Exists(dir_ / ("Qwk/" + packetId + ".rep")));
    }
  }
}

}  // namespace
}  // namespace obrix
