// The PostgreSQL board's own parts: placeholders, names and secrets, bytes,
// conflicts, snapshots and the write lock. Each test that needs a server
// makes a database of its own on the one OBRIX_TEST_POSTGRES names (a role
// that may create databases) and fails when it is not set.
#include "board/postgres/postgres.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "board/schema.h"
#include "support/test_support.h"
#include "support/tool_runner.h"

namespace obrix::board {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(PostgresPlaceholdersTest, TranslatesSqliteForms) {
  const struct {
    const char* sql;
    const char* expected;
  } kCases[] = {
      {"SELECT a FROM t WHERE b = ?1 AND c = ?2", "SELECT a FROM t WHERE b = $1 AND c = $2"},
      {"VALUES (?, ?, ?)", "VALUES ($1, $2, $3)"},
      {"?2 = ?1 OR ? = ?", "$2 = $1 OR $3 = $4"},
      {"?12", "$12"},
      {"SELECT '?', 'it''s ?', ?", "SELECT '?', 'it''s ?', $1"},
      {"SELECT \"a?\" FROM t WHERE x = ?", "SELECT \"a?\" FROM t WHERE x = $1"},
      {"-- why?\nSELECT ? /* or ?1 */, ?", "-- why?\nSELECT $1 /* or ?1 */, $2"},
      {"SELECT 'open ?", "SELECT 'open ?"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToPostgresPlaceholders(c.sql), c.expected) << c.sql;
}

TEST(PostgresNameTest, NamesOnlyServiceDatabaseHostAndPort) {
  const struct {
    const char* name;
    const char* expected;
  } kCases[] = {
      {"postgresql://bob:hunter2@db1:5433/board?sslmode=require&application_name=x",
       "PostgreSQL database board on db1 port 5433"},
      {"postgres://bob@db1/board", "PostgreSQL database board on db1"},
      {"postgresql://bob:hunter2@%2Frun%2Fpg/board", "PostgreSQL database board on /run/pg"},
      {"postgresql:///board?host=/run/pg&port=5432&password=hunter2",
       "PostgreSQL database board on /run/pg port 5432"},
      {"host=/run/pg dbname=board user=bob password='hunter 2' options='-c x=1'",
       "PostgreSQL database board on /run/pg"},
      {"hostaddr=10.0.0.7 dbname=board password=hunter2", "PostgreSQL database board on 10.0.0.7"},
      {"service=nodes user=bob password=hunter2", "PostgreSQL service nodes"},
      {"service=nodes dbname=board host=db1", "PostgreSQL service nodes (database board on db1)"},
      {"service=nodes port=5433", "PostgreSQL service nodes (port 5433)"},
      {"postgresql://bob:hunter2@[::1/board",
       "PostgreSQL database (connection string not readable)"},
      {"POSTGRESQL://bob:hunter2@db1/board", "PostgreSQL database board on db1"},
      {"board.db password=hunter2", "PostgreSQL database (connection string not readable)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DescribePostgresName(c.name), c.expected) << c.name;
}

TEST(PostgresNameTest, KnowsLibpqFormsFromFileNames) {
  const struct {
    const char* name;
    bool postgres;
  } kCases[] = {
      {"postgresql://db1/board", true},
      {"Postgres://db1/board", true},
      {"POSTGRESQL://bob:hunter2@db1/board", true},
      {"service=nodes", true},
      {"host=db1 password=hunter2", true},
      {"  dbname = board", true},
      {"sslmode=require host=db1", true},
      {"board.db password=hunter2", true},  // refused by libpq, never a file's name
      {"board.db", false},
      {"/srv/bbs/board.db", false},
      {"/srv/bbs/a=b.db", false},
      {"my board.db", false},
      {"colour=blue", false},
      {"postgresql:board.db", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsPostgresName(c.name), c.postgres) << c.name;
}

TEST(PostgresNameTest, TheToolMakesNoFileOfAConnectionStringAndPrintsNoPassword) {
  for (const std::string name :
       {"host=/nonexistent-obrix password=Xq7pw dbname=board",
        "POSTGRESQL://obrix:Xq7pw@/board?host=/nonexistent-obrix", "board.db password=Xq7pw"}) {
    const testing::ToolResult result = testing::RunToolInProcess({"--board", name, "init"});
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_THAT(result.err, AllOf(HasSubstr("PostgreSQL"), Not(HasSubstr("Xq7pw")))) << name;
    EXPECT_FALSE(testing::Exists(name)) << name;
  }
}

// One option of a connection string, as libpq reads it.
std::string OptionOf(const std::string& conninfo, std::string_view keyword) {
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(conninfo.c_str(), nullptr), &PQconninfoFree);
  for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o) {
    if (keyword == o->keyword && o->val) return o->val;
  }
  return {};
}

int64_t IntOf(Database& db, const std::string& sql) {
  auto row = db.Prepare(sql);
  EXPECT_TRUE(row->Step()) << sql;
  return row->Int(0);
}

class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* admin = std::getenv("OBRIX_TEST_POSTGRES");
    ASSERT_TRUE(admin && *admin) << "OBRIX_TEST_POSTGRES is not set: run ./scripts/test, or "
                                    "start scripts/postgres-server and export what it prints";
    admin_ = admin;
    name_ = "obrix_pgtest_" + std::to_string(std::random_device()() % 1000000000);
    PostgresDatabase::Open(admin_)->Exec("CREATE DATABASE " + name_);
    conninfo_ = admin_ + " dbname=" + name_;  // a later option replaces an earlier one
    db_ = Connect();
    db_->BeginWrite();
    CreateSchema(*db_);
    db_->Commit();
  }
  void TearDown() override {
    db_.reset();
    if (!name_.empty()) {
      PostgresDatabase::Open(admin_)->Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    }
  }
  std::unique_ptr<Database> Connect() const { return PostgresDatabase::Open(conninfo_); }

  std::string admin_;
  std::string name_;
  std::string conninfo_;
  std::unique_ptr<Database> db_;
};

TEST_F(PostgresTest, OpenErrorShowsNoPasswordButTheRole) {
  const std::string where =
      "?host=" + OptionOf(conninfo_, "host") + "&port=" + OptionOf(conninfo_, "port");
  const struct {
    std::string conninfo;
    std::string secret;  // held by libpq's own message
  } kCases[] = {
      {conninfo_ + " user=Xq7pw password=Xq7pw", "Xq7pw"},
      {"postgresql://Xq7pw:Xq7pw@/" + name_ + where, "Xq7pw"},
      {"postgresql:///" + name_ + where + "&user=Xq7pw&password=Xq7pw", "Xq7pw"},
      {conninfo_ + " dbname=Xq7pw password='Xq7pw'", "Xq7pw"},
      {"postgresql://obrix:Xq%zz7pw@/" + name_ + where, "Xq%zz7pw"},
      {"postgresql://obrix:Xq7pw@[::1/" + name_, "Xq7pw"},
      {"POSTGRESQL://Xq7pw:Xq7pw@/" + name_ + where, "Xq7pw"},
  };
  for (const auto& c : kCases) {
    try {
      PostgresDatabase::Open(c.conninfo);
      ADD_FAILURE() << "opened " << c.conninfo;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), kFailureServer);
      EXPECT_THAT(failure.what(), AllOf(StartsWith("cannot open the board PostgreSQL database"),
                                        Not(HasSubstr(c.secret))));
    }
  }
  // The role the server refused is named: the sysop needs it.
  try {
    PostgresDatabase::Open(conninfo_ + " user=Zr8us");
    ADD_FAILURE() << "opened as Zr8us";
  } catch (const Failure& failure) {
    EXPECT_THAT(failure.what(), HasSubstr("\"Zr8us\""));
  }
}

TEST_F(PostgresTest, ConflictsAreReportedApart) {
  db_->Exec(
      "CREATE FUNCTION fail_with(code text) RETURNS bigint LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE EXCEPTION 'forced' USING ERRCODE = code; END $$");
  const struct {
    const char* state;
    int32_t number;
  } kCases[] = {{"40001", kFailureServerConflict},
                {"40P01", kFailureServerConflict},
                {"55P03", kFailureServer},
                {"23505", kFailureServer}};
  for (const auto& c : kCases) {
    try {
      auto row = db_->Prepare("SELECT fail_with(?1)");
      row->Bind(1, c.state).Run();
      ADD_FAILURE() << c.state;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), c.number) << c.state;
      EXPECT_THAT(failure.what(), StartsWith("board database error: forced"));
    }
    try {
      db_->Exec(std::string("SELECT fail_with('") + c.state + "')");
      ADD_FAILURE() << c.state;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), c.number) << c.state;
    }
  }
}

TEST_F(PostgresTest, EveryByteRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const std::string reversed(bytes.rbegin(), bytes.rend());
  db_->Prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)")
      ->Bind(1, bytes)
      .Bind(2, reversed)
      .Run();
  auto row = db_->Prepare("SELECT key, value, length(CAST(?1 AS BLOB)) FROM meta WHERE key = ?1");
  row->Bind(1, bytes);
  ASSERT_TRUE(row->Step());
  EXPECT_EQ(row->Text(0), bytes);
  EXPECT_EQ(row->Text(1), reversed);
  EXPECT_EQ(row->Int(2), static_cast<int64_t>(bytes.size()));

  const int64_t sizeBefore = db_->SizeInBytes();
  std::string big;
  while (big.size() < (1 << 20)) big += bytes;
  auto file = db_->Prepare(
      "INSERT INTO server_files (path_key, path, data) VALUES ('K', 'k', ?1) RETURNING rowid");
  ASSERT_TRUE(file->BindBlob(1, big).Step());
  const int64_t rowid = file->Int(0);
  EXPECT_GE(db_->SizeInBytes() - sizeBefore, static_cast<int64_t>(big.size()));
  const struct {
    int64_t offset;
    int64_t count;
  } kReads[] = {{0, 256}, {0, 1}, {1000, 70000}, {(1 << 20) - 6, 50}, {1 << 20, 10}};
  for (const auto& r : kReads) {
    EXPECT_EQ(db_->ReadFileData(rowid, r.offset, r.count), big.substr(r.offset, r.count))
        << r.offset;
  }
  EXPECT_EQ(db_->ReadFileData(rowid + 1, 0, 1), std::nullopt);
}

TEST_F(PostgresTest, IntReadsNumbersAndTruths) {
  const struct {
    const char* sql;
    int64_t bound;
    int64_t expected;
  } kCases[] = {
      {"SELECT CAST(?1 AS BIGINT)", INT64_MIN, INT64_MIN},
      {"SELECT CAST(?1 AS BIGINT)", INT64_MAX, INT64_MAX},
      {"SELECT CAST(CAST(?1 AS TEXT) AS BLOB)", -5, -5},  // a number kept as text
      {"SELECT ?1 = 7", 7, 1},
      {"SELECT ?1 = 7", 8, 0},
      {"SELECT ?1 OR false", 2, 1},
      {"SELECT EXISTS (SELECT 1 FROM meta WHERE length(key) = ?1)", 14, 1},
      {"SELECT EXISTS (SELECT 1 FROM meta WHERE length(key) = ?1)", 15, 0},
      {"SELECT CAST(?1 AS INTEGER)", -70000, -70000},
      {"SELECT CAST(?1 AS SMALLINT)", -3, -3},
      {"SELECT CAST(CAST(?1 AS TEXT) AS TEXT)", -12, -12},
  };
  for (const auto& c : kCases) {
    // Alone, and beside a bytea column, which brings the row in binary form.
    for (const std::string& sql :
         {std::string(c.sql), std::string(c.sql) + ", CAST('x' AS BLOB)"}) {
      auto row = db_->Prepare(sql);
      ASSERT_TRUE(row->Bind(1, c.bound).Step()) << sql;
      EXPECT_EQ(row->Int(0), c.expected) << sql << " " << c.bound;
      if (sql.find('=') == std::string::npos && sql.find("OR") == std::string::npos &&
          sql.find("EXISTS") == std::string::npos) {
        EXPECT_EQ(row->Text(0), std::to_string(c.expected)) << sql;
      }
    }
  }
}

TEST_F(PostgresTest, ChangesCountsTheLastWrite) {
  auto add = db_->Prepare("INSERT INTO users (name) VALUES (?1) RETURNING id");
  for (const char* name : {"A", "B", "C"}) {
    ASSERT_TRUE(add->Bind(1, name).Step());
    EXPECT_EQ(db_->Changes(), 1);
    add->Reset();
  }
  db_->Prepare("UPDATE users SET title = ?1")->Bind(1, "t").Run();
  EXPECT_EQ(db_->Changes(), 3);
  EXPECT_EQ(IntOf(*db_, "SELECT count(*) FROM users WHERE title = 't'"), 3);
  EXPECT_EQ(db_->Changes(), 3);  // a read leaves it
  db_->Exec("DELETE FROM users WHERE name IN ('A', 'B')");
  EXPECT_EQ(db_->Changes(), 2);
  db_->Prepare("DELETE FROM users WHERE id = ?1")->Bind(1, -1).Run();
  EXPECT_EQ(db_->Changes(), 0);
}

TEST_F(PostgresTest, SnapshotIgnoresLaterCommits) {
  const auto other = Connect();
  const std::string count = "SELECT count(*) FROM meta";
  const int64_t before = IntOf(*db_, count);
  db_->BeginSnapshot();
  other->Exec("INSERT INTO meta (key, value) VALUES ('k', 'v')");
  EXPECT_EQ(IntOf(*db_, count), before);
  EXPECT_THROW(db_->Exec("INSERT INTO meta (key, value) VALUES ('k2', 'v')"), Failure);
  db_->Rollback();
  EXPECT_EQ(IntOf(*db_, count), before + 1);
}

// Inside a read-only snapshot a statement run again with the same values
// is answered from its last result; a run with other values, outside the
// snapshot or in a later one goes to the server. Another connection
// changes the value of "a" between the steps.
TEST_F(PostgresTest, KeptResultsAnswerOnlyTheirOwnSnapshotAndValues) {
  const auto other = Connect();
  db_->Exec("INSERT INTO meta (key, value) VALUES ('a', '1'), ('b', '2')");
  enum class Do { kRead, kOtherSets, kBegin, kEnd, kFail };
  const struct {
    Do what;
    const char* text;  // the key to read, or the value the other sets
    const char* expected;
  } kSteps[] = {
      {Do::kBegin, "", ""},      {Do::kRead, "a", "1"},       {Do::kRead, "b", "2"},
      {Do::kOtherSets, "3", ""}, {Do::kRead, "a", "1"},       {Do::kRead, "missing", ""},
      {Do::kRead, "a", "1"},     {Do::kEnd, "", ""},          {Do::kRead, "a", "3"},
      {Do::kOtherSets, "4", ""}, {Do::kRead, "a", "4"},       {Do::kBegin, "", ""},
      {Do::kRead, "a", "4"},     {Do::kOtherSets, "5", ""},   {Do::kEnd, "", ""},
      {Do::kBegin, "", ""},      {Do::kRead, "a", "5"},       {Do::kOtherSets, "6", ""},
      {Do::kFail, "", ""},       {Do::kRead, "a", "<fails>"}, {Do::kEnd, "", ""},
      {Do::kRead, "a", "6"},
  };
  int step = 0;
  for (const auto& s : kSteps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    switch (s.what) {
      case Do::kBegin:
        db_->BeginSnapshot();
        break;
      case Do::kEnd:
        db_->Rollback();
        break;
      case Do::kFail:
        EXPECT_THROW(db_->Prepare("SELECT no_such_column FROM meta"), Failure);
        break;
      case Do::kOtherSets:
        other->Prepare("UPDATE meta SET value = ?1 WHERE key = 'a'")->Bind(1, s.text).Run();
        break;
      case Do::kRead: {
        auto read = db_->Prepare("SELECT value FROM meta WHERE key = ?1");
        read->Bind(1, s.text);
        if (std::string(s.expected) == "<fails>") {
          EXPECT_THROW(read->Step(), Failure);  // the failed transaction's reads end
        } else if (*s.expected == '\0') {
          EXPECT_FALSE(read->Step());
        } else {
          ASSERT_TRUE(read->Step());
          EXPECT_EQ(read->Text(0), s.expected);
          EXPECT_FALSE(read->Step());
        }
        break;
      }
    }
  }
  // A kept result of several rows is read again from its first row.
  db_->BeginSnapshot();
  for (int run = 0; run < 2; ++run) {
    auto keys = db_->Prepare("SELECT key FROM meta WHERE key IN ('a', 'b') ORDER BY key");
    std::vector<std::string> read;
    while (keys->Step()) read.push_back(keys->Text(0));
    EXPECT_THAT(read, ::testing::ElementsAre("a", "b")) << "run " << run;
  }
  db_->Commit();
}

TEST_F(PostgresTest, OneWriterAtATime) {
  const auto other = Connect();
  other->Exec("SET lock_timeout = '200ms'");
  db_->BeginWrite();
  EXPECT_THROW(other->BeginWrite(), Failure);
  EXPECT_FALSE(other->InTransaction());
  other->BeginSnapshot();  // readers do not wait
  other->Commit();
  db_->Commit();
  other->BeginWrite();
  EXPECT_TRUE(other->InTransaction());
  // A commit after a failed statement rolls back, and says so.
  EXPECT_THROW(other->Exec("SELECT no_such_column FROM meta"), Failure);
  EXPECT_THROW(other->Commit(), Failure);
  EXPECT_FALSE(other->InTransaction());
}

// Writes sent ahead (RunLater, ExecLater) reach the server with the next
// statement that waits for an answer: it sees them, a savepoint among them
// undoes only its own, and the first failure among them is raised there or
// at the commit, fails the transaction and leaves the connection usable.
TEST_F(PostgresTest, StatementsSentAheadTravelWithTheNextThatWaits) {
  const auto other = Connect();
  const std::string count = "SELECT count(*) FROM meta WHERE key LIKE 'k%'";
  const auto sendAhead = [&](const char* key) {
    db_->Prepare("INSERT INTO meta (key, value) VALUES (?1, 'v')")->Bind(1, key).RunLater();
  };
  db_->BeginWrite();
  sendAhead("k1");
  db_->ExecLater("SAVEPOINT s");
  sendAhead("k2");
  db_->ExecLater("ROLLBACK TO s");
  db_->ExecLater("RELEASE s");
  sendAhead("k3");
  EXPECT_EQ(IntOf(*db_, count), 2);
  EXPECT_EQ(IntOf(*other, count), 0);
  db_->Commit();
  EXPECT_EQ(IntOf(*other, count), 2);

  // A failure in the middle: the statements after it are skipped, the
  // read that waits raises it, and nothing of the transaction stays.
  const std::vector<std::function<void()>> kWaits = {
      [&] { IntOf(*db_, count); },
      [&] { db_->Commit(); },
      [&] { db_->Exec("SELECT 1"); },
  };
  for (size_t i = 0; i < kWaits.size(); ++i) {
    SCOPED_TRACE(i);
    db_->BeginWrite();
    sendAhead("k4");
    sendAhead("k1");  // already there
    sendAhead("k5");
    EXPECT_THROW(kWaits[i](), Failure);
    if (db_->InTransaction()) db_->Rollback();
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_EQ(IntOf(*db_, count), 2);
  }
  // Outside a transaction a statement sent ahead runs at once.
  sendAhead("k6");
  EXPECT_EQ(IntOf(*other, count), 3);
}

TEST_F(PostgresTest, SchemaHoldsTheBoardAndTheSharedSqlRuns) {
  EXPECT_TRUE(db_->HoldsBoard());
  EXPECT_THROW(db_->CreateBoardTables(), Failure);  // one board per database
  db_->Exec("INSERT INTO users (name) VALUES ('ALICE'), ('ALBERT'), ('BOB')");
  db_->Exec("INSERT INTO conferences (number, name) VALUES (1, 'Main')");
  const struct {
    const char* sql;
    const char* text;
    int64_t number;
    int64_t expected;
  } kCases[] = {
      {"SELECT count(*) FROM (SELECT id FROM users WHERE length(CAST(name AS BLOB)) > ?2 AND "
       "substr(CAST(name AS BLOB), 1, ?2) = CAST(?1 AS BLOB) LIMIT 2) x",
       "AL", 2, 2},
      {"INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE "
       "SET value = excluded.value RETURNING length(value)",
       "schema_version", 42, 2},
      {"INSERT INTO node_activity (user_id, text, time) VALUES (1, ?1, ?2) ON CONFLICT (user_id) "
       "DO UPDATE SET text = excluded.text, time = excluded.time RETURNING time",
       "x", 5, 5},
      {"SELECT CASE typeof(text) WHEN 'blob' THEN length(text) ELSE length(CAST(text AS BLOB)) "
       "END + ?2 FROM node_activity WHERE text = ?1",
       "x", 1, 2},
      {"SELECT count(*) FROM messages WHERE (message_time = ?2 OR ?2 IS NULL) AND "
       "CAST(text AS BLOB) = CAST(?1 AS BLOB)",
       "x", 0, 0},
  };
  for (const auto& c : kCases) {
    auto row = db_->Prepare(c.sql);
    ASSERT_TRUE(row->Bind(1, c.text).Bind(2, c.number).Step()) << c.sql;
    EXPECT_EQ(row->Int(0), c.expected) << c.sql;
  }
  db_->Exec("DROP SCHEMA obrix CASCADE");
  EXPECT_FALSE(db_->HoldsBoard());
}

}  // namespace
}  // namespace obrix::board
