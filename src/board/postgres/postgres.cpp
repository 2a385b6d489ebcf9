// The PostgreSQL board over libpq, PostgreSQL's own C client library.
//
// Why libpq and not a C++ layer over it: it is the client every PostgreSQL
// installation ships (Debian's libpq-dev), its C API has been stable for
// decades, and the board needs only a small part of it: connect, prepare,
// execute with parameters, read text results, transaction status. A C++
// wrapper (libpqxx) would add a second dependency with its own exceptions
// and value conversions that we would wrap again into the board's failures
// and bytes. The two C handles are owned here by unique_ptr with deleters
// (PQfinish, PQclear), as the SQLite board owns its handles.
//
// Values travel as text, except board text and blobs bound to bytea
// parameters: those go in binary format, their raw bytes, so no byte needs
// escaping and a NUL passes. Results come back as text; bytea arrives in
// PostgreSQL's hex form ("\x4142") and is decoded here.
#include "board/postgres/postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "base/failure.h"

namespace obrix::board {

namespace {

// The board's write lock: one transaction-scoped advisory lock per
// database, the same key on every node ("ObrixWrt").
constexpr int64_t kWriteLockKey = 0x4f62726978577274;

// bytea's type number, fixed in PostgreSQL's catalog; types numbered below
// the first user object number are built in and are never domains.
constexpr Oid kByteaOid = 17;
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kVarcharOid = 1043;
constexpr Oid kFirstUserOid = 16384;

void DropNotice(void* /*unused*/, const char* /*message*/) {}

void Trim(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == ':')) {
    text.pop_back();
  }
}

// One line: libpq's messages may run over several ("...\n\tThis probably
// means..."), and pad with double spaces ("FATAL:  ...").
std::string OneLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (line.empty() || line.back() == ' ')) continue;
    line += space ? ' ' : c;
  }
  Trim(line);
  return line;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

constexpr std::string_view kUriSchemes[] = {"postgresql://", "postgres://"};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The length of the URI scheme `name` begins with, in any letter case; 0
// when it begins with none.
size_t UriSchemeLength(std::string_view name) {
  for (const std::string_view scheme : kUriSchemes) {
    if (StartsWithNoCase(name, scheme)) return scheme.size();
  }
  return 0;
}

// `name` as libpq reads it: libpq knows its URI schemes in lower case only.
std::string Canonical(std::string_view name) {
  std::string text(name);
  const size_t scheme = UriSchemeLength(text);
  for (size_t i = 0; i < scheme; ++i) {
    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when `word` is a keyword of libpq's connection strings (host,
// dbname, service, password, sslmode, ...), as the library itself lists
// them: an empty string parses to every option it knows.
bool IsConninfoKeyword(std::string_view word) {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> out;
    const Options all(PQconninfoParse("", nullptr), &PQconninfoFree);
    for (const PQconninfoOption* option = all.get(); option && option->keyword; ++option) {
      out.emplace_back(option->keyword);
    }
    return out;
  }();
  return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
}

// The keyword of the pair at `at` in a key=value string ("host = db"
// too), or empty when no "word =" stands there; `at` moves past the "=".
std::string_view KeywordAt(std::string_view name, size_t& at) {
  while (at < name.size() && IsBlank(name[at])) ++at;
  const size_t start = at;
  while (at < name.size() && !IsBlank(name[at]) && name[at] != '=') ++at;
  const std::string_view word = name.substr(start, at - start);
  while (at < name.size() && IsBlank(name[at])) ++at;
  if (word.empty() || at == name.size() || name[at] != '=') return {};
  ++at;
  return word;
}

Options ParseConninfo(std::string_view name) {
  const std::string text = Canonical(name);
  char* error = nullptr;
  Options options(PQconninfoParse(text.c_str(), &error), &PQconninfoFree);
  PQfreemem(error);
  return options;
}

std::string OptionValue(const Options& options, std::string_view keyword) {
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (keyword == option->keyword && option->val) return option->val;
  }
  return {};
}

// The password of a URI's user part ("postgresql://user:PASSWORD@host")
// as it is written, percent-encoding and all; empty when there is none.
std::string UriPassword(std::string_view name) {
  const size_t scheme = UriSchemeLength(name);
  if (scheme == 0) return {};
  const std::string_view rest = name.substr(scheme);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return {};
  return std::string(authority.substr(colon + 1, at - colon - 1));
}

}  // namespace

ConninfoSecrets::ConninfoSecrets(std::string_view name) {
  const Options options = ParseConninfo(name);
  readable_ = options != nullptr;
  const std::string written = UriPassword(name);
  if (!written.empty()) passwords_.push_back(written);
  if (!options) return;
  const std::string password = OptionValue(options, "password");
  if (!password.empty()) passwords_.push_back(password);
}

std::string ConninfoSecrets::Mask(std::string line) const {
  // A string libpq cannot read is echoed in quotes after the reason: only
  // the reason is kept.
  if (!readable_) line = line.substr(0, line.find('"'));
  for (const std::string& password : passwords_) ReplaceAll(line, password, "(password)");
  return OneLine(line);
}

namespace {

// Hex digit values, kNotHex for anything else.
constexpr uint8_t kNotHex = 0xff;
constexpr std::array<uint8_t, 256> kHexDigits = [] {
  std::array<uint8_t, 256> digits{};
  digits.fill(kNotHex);
  for (int i = 0; i < 10; ++i) digits['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    digits['a' + i] = static_cast<uint8_t>(10 + i);
    digits['A' + i] = static_cast<uint8_t>(10 + i);
  }
  return digits;
}();

// bytea's hex output ("\x" already skipped) as its bytes.
std::string DecodeHex(const char* hex, size_t length) {
  std::string bytes(length / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t high = kHexDigits[static_cast<unsigned char>(hex[2 * i])];
    const uint8_t low = kHexDigits[static_cast<unsigned char>(hex[2 * i + 1])];
    if (high == kNotHex || low == kNotHex) {
      throw Failure(kFailureServer, "board database error: a bytea value that is not hex");
    }
    bytes[i] = static_cast<char>(high << 4 | low);
  }
  return bytes;
}

bool StartsWith(const char* text, std::string_view prefix) {
  return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// A quoted run or comment starting at `at`, as its end (one past it);
// `at` itself when none starts there.
size_t SkipQuotedOrComment(std::string_view sql, size_t at) {
  const char c = sql[at];
  size_t end = std::string_view::npos;
  if (c == '\'' || c == '"') {
    end = sql.find(c, at + 1);  // a doubled quote reads as two runs
    return end == std::string_view::npos ? sql.size() : end + 1;
  }
  if (sql.substr(at, 2) == "--") {
    end = sql.find('\n', at);
  } else if (sql.substr(at, 2) == "/*") {
    end = sql.find("*/", at + 2);
    if (end != std::string_view::npos) end += 2;
  } else {
    return at;
  }
  return end == std::string_view::npos ? sql.size() : end;
}

// True when `sql` is a query that only reads (a SELECT): it may run again
// on a new connection when the old one was lost under it.
bool IsRead(std::string_view sql) {
  const size_t start = sql.find_first_not_of(" \t\r\n(");
  if (start == std::string_view::npos) return false;
  const std::string_view word = sql.substr(start, 7);
  return StartsWithNoCase(word, "select") &&
         (word.size() == 6 || std::isalnum(static_cast<unsigned char>(word[6])) == 0);
}

// True when `result` (null: the connection failed) tells of a connection
// that is gone: libpq finds it closed, or the server ended the session
// (class 08, connection exceptions; 57P01-57P03, the server shutting down,
// starting or ending the backend).
bool ConnectionLost(pg_conn* connection, const pg_result* result) {
  if (PQstatus(connection) == CONNECTION_BAD) return true;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (!state) return false;
  return std::strncmp(state, "08", 2) == 0 || std::strcmp(state, "57P01") == 0 ||
         std::strcmp(state, "57P02") == 0 || std::strcmp(state, "57P03") == 0;
}

// How long a connection that was lost is tried again: a server that
// restarts takes a few seconds to take connections.
constexpr int kReconnectAttempts = 10;
constexpr auto kReconnectPause = std::chrono::seconds(1);

}  // namespace

// ---------------------------------------------------------------------------
// Statements

class PostgresStatement final : public Statement {
 public:
  PostgresStatement(PostgresDatabase& db, std::string name, std::string sql, std::vector<Oid> types,
                    bool binary)
      : db_(db),
        name_(std::move(name)),
        sql_(std::move(sql)),
        read_(IsRead(sql_)),
        binary_(binary),
        session_(db.session_),
        types_(std::move(types)),
        values_(types_.size()),
        bound_(types_.size()),
        formats_(types_.size()) {}

  Statement& Bind(int index, int64_t value) override;
  Statement& Bind(int index, std::string_view text) override { return BindBytes(index, text); }
  Statement& BindBlob(int index, std::string_view bytes) override {
    return BindBytes(index, bytes);
  }
  Statement& BindNull(int index) override {
    bound_[Slot(index)] = false;
    return *this;
  }
  bool Step() override;
  void RunLater() override;
  int64_t Int(int column) const override;
  std::string Text(int column) const override;
  bool IsNull(int column) const override {
    return !HasValue(column) || PQgetisnull(result_.get(), row_, column);
  }
  void Reset() override;

 private:
  size_t Slot(int index) const;
  Statement& BindBytes(int index, std::string_view bytes);
  // True when the result kept from the last run answers this one: both
  // ran in the same read-only snapshot with the same bound values.
  bool KeptResultAnswers() const;
  void Execute();
  // Runs the statement with its bound values; null when it failed.
  PostgresDatabase::Result Send();
  // Sends the statement with its values in pipeline mode; false when
  // libpq could not.
  bool SendAhead();
  // The bound values as libpq takes them (an unbound one is NULL); they
  // point into values_.
  struct Parameters {
    std::vector<const char*> values;
    std::vector<int> lengths;
  };
  Parameters BoundParameters() const;
  bool HasValue(int column) const {
    return result_ && row_ >= 0 && row_ < rows_ && column >= 0 && column < PQnfields(result_.get());
  }

  PostgresDatabase& db_;
  const std::string name_;
  const std::string sql_;  // in PostgreSQL's form
  const bool read_;        // it only reads: it may run again
  // Its rows come in binary form: bytes as they are, rather than bytea's
  // hexadecimal text at twice their size (see NewStatement).
  const bool binary_;
  uint64_t session_;  // the session it is prepared on
  const std::vector<Oid> types_;
  std::vector<std::string> values_;
  std::vector<bool> bound_;  // unbound parameters are NULL
  std::vector<int> formats_;
  PostgresDatabase::Result result_;
  std::vector<bool> byteaColumns_;
  int rows_ = 0;
  int row_ = -1;
  bool executed_ = false;
  // The snapshot (PostgresDatabase::snapshot_) and the values of the run
  // whose result is kept in result_; snapshot 0: none is kept.
  uint64_t keptSnapshot_ = 0;
  std::vector<std::string> keptValues_;
  std::vector<bool> keptBound_;
};

size_t PostgresStatement::Slot(int index) const {
  if (index < 1 || static_cast<size_t>(index) > types_.size()) {
    throw Failure(kFailureServer,
                  "board database error: no parameter " + std::to_string(index) + " to bind");
  }
  return static_cast<size_t>(index - 1);
}

Statement& PostgresStatement::Bind(int index, int64_t value) {
  const size_t slot = Slot(index);
  if (types_[slot] == kBoolOid) {
    values_[slot] = value != 0 ? "t" : "f";
  } else {
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    values_[slot].assign(digits.data(), written.ptr);
  }
  bound_[slot] = true;
  formats_[slot] = 0;
  return *this;
}

Statement& PostgresStatement::BindBytes(int index, std::string_view bytes) {
  const size_t slot = Slot(index);
  values_[slot].assign(bytes);
  bound_[slot] = true;
  formats_[slot] = db_.IsBytea(types_[slot]) ? 1 : 0;
  return *this;
}

bool PostgresStatement::KeptResultAnswers() const {
  if (!result_ || keptSnapshot_ == 0 || keptSnapshot_ != db_.snapshot_ || bound_ != keptBound_) {
    return false;
  }
  for (size_t i = 0; i < bound_.size(); ++i) {
    if (bound_[i] && values_[i] != keptValues_[i]) return false;
  }
  return true;
}

void PostgresStatement::Execute() {
  executed_ = true;
  row_ = -1;
  // Inside a read-only snapshot the same query with the same values reads
  // the same rows: the board asks some of them again and again during a
  // download's scan (a conference's access and flags for every message),
  // and the answer kept from the last run saves the round trip.
  if (KeptResultAnswers()) return;
  keptSnapshot_ = 0;
  db_.CheckSnapshotLost();
  PostgresDatabase::Result result;
  if (db_.queued_ > 0) {
    // The statements sent ahead and this one share the round trip.
    if (!SendAhead()) db_.Raise(nullptr);
    result = db_.Collect(true);
  } else {
    result = Send();
    while (!result) result = Send();
    db_.NoteChanges(result.get());
  }
  rows_ = PQntuples(result.get());
  const int columns = PQnfields(result.get());
  byteaColumns_.assign(static_cast<size_t>(columns), false);
  for (int column = 0; column < columns; ++column) {
    byteaColumns_[static_cast<size_t>(column)] = db_.IsBytea(PQftype(result.get(), column));
  }
  result_ = std::move(result);
  if (db_.snapshot_ != 0) {
    keptSnapshot_ = db_.snapshot_;
    keptValues_ = values_;
    keptBound_ = bound_;
  }
}

PostgresDatabase::Result PostgresStatement::Send() {
  const bool inTransaction = db_.InTransaction();
  const uint64_t snapshot = db_.snapshot_;
  if (session_ != db_.session_) {
    // The connection was made again: the old session's statements are gone.
    const PostgresDatabase::Result prepared(
        PQprepare(db_.connection_.get(), name_.c_str(), sql_.c_str(), 0, nullptr));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
      db_.Recover(prepared.get(), inTransaction, snapshot, read_);
      return nullptr;
    }
    session_ = db_.session_;
  }
  const Parameters parameters = BoundParameters();
  PostgresDatabase::Result result(PQexecPrepared(
      db_.connection_.get(), name_.c_str(), static_cast<int>(parameters.values.size()),
      parameters.values.data(), parameters.lengths.data(), formats_.data(), binary_ ? 1 : 0));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return result;
  db_.Recover(result.get(), inTransaction, snapshot, read_);
  return nullptr;
}

PostgresStatement::Parameters PostgresStatement::BoundParameters() const {
  Parameters parameters;
  parameters.values.reserve(types_.size());
  parameters.lengths.reserve(types_.size());
  for (size_t i = 0; i < types_.size(); ++i) {
    parameters.values.push_back(bound_[i] ? values_[i].c_str() : nullptr);
    parameters.lengths.push_back(static_cast<int>(values_[i].size()));
  }
  return parameters;
}

bool PostgresStatement::Step() {
  if (!executed_) Execute();
  if (row_ < rows_) ++row_;
  return row_ < rows_;
}

bool PostgresStatement::SendAhead() {
  if (session_ != db_.session_) {
    // Prepared again on a connection made again, before the pipeline.
    db_.CollectQueued();
    const PostgresDatabase::Result prepared(
        PQprepare(db_.connection_.get(), name_.c_str(), sql_.c_str(), 0, nullptr));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
      db_.Raise(prepared.get());
    }
    session_ = db_.session_;
  }
  db_.Queued();
  const Parameters parameters = BoundParameters();
  return PQsendQueryPrepared(db_.connection_.get(), name_.c_str(),
                             static_cast<int>(parameters.values.size()), parameters.values.data(),
                             parameters.lengths.data(), formats_.data(), binary_ ? 1 : 0) == 1;
}

void PostgresStatement::RunLater() {
  if (!db_.InTransaction()) {
    Run();
    return;
  }
  result_.reset();
  rows_ = 0;
  row_ = -1;
  keptSnapshot_ = 0;
  executed_ = true;
  if (!SendAhead()) db_.Raise(nullptr);
  ++db_.queued_;
}

int64_t PostgresStatement::Int(int column) const {
  if (IsNull(column)) return 0;
  int64_t number = 0;
  if (byteaColumns_[static_cast<size_t>(column)]) {  // a number stored as text
    const std::string text = Text(column);
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
  }
  const char* value = PQgetvalue(result_.get(), row_, column);
  if (binary_) {
    // Integers in network byte order, a boolean as one byte.
    const auto length = static_cast<size_t>(PQgetlength(result_.get(), row_, column));
    switch (PQftype(result_.get(), column)) {
      case kInt8Oid:
      case kInt4Oid:
      case kInt2Oid: {
        uint64_t bits = 0;
        for (size_t i = 0; i < length; ++i) bits = bits << 8 | static_cast<unsigned char>(value[i]);
        const unsigned shift = static_cast<unsigned>(64 - 8 * length);  // sign-extended
        return static_cast<int64_t>(bits << shift) >> shift;
      }
      case kBoolOid:
        return value[0] != 0 ? 1 : 0;
      default:  // text: a number written out
        std::from_chars(value, value + length, number);
        return number;
    }
  }
  if (value[0] == 't') return 1;  // a boolean
  if (value[0] == 'f') return 0;
  std::from_chars(value, value + PQgetlength(result_.get(), row_, column), number);
  return number;
}

std::string PostgresStatement::Text(int column) const {
  if (IsNull(column)) return {};
  const char* value = PQgetvalue(result_.get(), row_, column);
  const auto length = static_cast<size_t>(PQgetlength(result_.get(), row_, column));
  if (binary_) {
    const Oid type = PQftype(result_.get(), column);
    if (type == kInt8Oid || type == kInt4Oid || type == kInt2Oid)
      return std::to_string(Int(column));
    if (type == kBoolOid) return value[0] != 0 ? "t" : "f";
    return std::string(value, length);
  }
  if (byteaColumns_[static_cast<size_t>(column)] && length >= 2 && value[0] == '\\' &&
      value[1] == 'x') {
    return DecodeHex(value + 2, length - 2);
  }
  return std::string(value, length);
}

void PostgresStatement::Reset() {
  if (keptSnapshot_ == 0 || keptSnapshot_ != db_.snapshot_) {
    result_.reset();
    rows_ = 0;
    keptSnapshot_ = 0;
  }
  executed_ = false;
  row_ = -1;
  bound_.assign(bound_.size(), false);
}

// ---------------------------------------------------------------------------
// The connection

void PostgresDatabase::ConnectionCloser::operator()(pg_conn* connection) const {
  PQfinish(connection);
}

void PostgresDatabase::ResultClearer::operator()(pg_result* result) const { PQclear(result); }

PostgresDatabase::PostgresDatabase(pg_conn* connection, std::string description,
                                   ConninfoSecrets secrets)
    : connection_(connection), description_(std::move(description)), secrets_(std::move(secrets)) {}

PostgresDatabase::~PostgresDatabase() {
  readFileData_.reset();
  DropStatements();  // before the connection they were prepared on
}

std::unique_ptr<PostgresDatabase> PostgresDatabase::Open(const std::string& name) {
  const std::string conninfo = Canonical(name);
  ConninfoSecrets secrets(name);
  // Defaults the string may override (it is expanded in the place of
  // dbname): a connection attempt gives up after 10 s instead of waiting
  // for the system's TCP timeout, the server lists the board's connections
  // as "obrix", and the node's side finds a server that is gone within
  // about 25 s (keepalives after 10 s idle, every 5 s, 3 unanswered).
  const std::array<const char*, 8> keywords = {"connect_timeout",
                                               "fallback_application_name",
                                               "keepalives_idle",
                                               "keepalives_interval",
                                               "keepalives_count",
                                               "dbname",
                                               nullptr};
  const std::array<const char*, 8> values = {"10", "obrix",          "10",   "5",
                                             "3",  conninfo.c_str(), nullptr};
  std::unique_ptr<pg_conn, ConnectionCloser> connection(
      PQconnectdbParams(keywords.data(), values.data(), 1));
  std::string description = DescribePostgresName(conninfo);
  if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
    const std::string message = connection ? PQerrorMessage(connection.get()) : "out of memory";
    throw Failure(kFailureServer,
                  secrets.Mask("cannot open the board " + description + ": " + message));
  }
  PQsetNoticeProcessor(connection.get(), DropNotice, nullptr);
  std::unique_ptr<PostgresDatabase> db(
      new PostgresDatabase(connection.release(), std::move(description), std::move(secrets)));
  // A writer waits for the board's write lock as long as a board file's
  // writer waits for a busy board.
  db->Configure();
  return db;
}

void PostgresDatabase::Configure() {
  // A writer waits for the board's write lock as long as a board file's
  // writer waits for a busy board.
  Exec("SET search_path = obrix; SET client_min_messages = warning; SET lock_timeout = '10s'");
  if (lostNodeTimeout_) SetLostNodeTimeout(*lostNodeTimeout_);
}

void PostgresDatabase::Recover(const pg_result* result, bool inTransaction, uint64_t snapshot,
                               bool read) {
  // A write is never run again: a transaction that was cut off was never
  // committed, and the caller's failure leaves the board as it was; a
  // single write may have been committed before the answer was lost.
  const bool again = !inTransaction && read;
  if (reconnected_ || (!again && snapshot == 0) || !ConnectionLost(connection_.get(), result)) {
    Raise(result);
  }
  Reconnect();
  if (snapshot != 0) {
    snapshotLost_ = true;
    CheckSnapshotLost();
  }
}

void PostgresDatabase::CheckSnapshotLost() const {
  if (!snapshotLost_) return;
  throw Failure(kFailureServerReconnected,
                "board database error: the connection to the board was lost during a snapshot");
}

void PostgresDatabase::Reconnect() {
  reconnected_ = true;
  snapshot_ = 0;
  std::string message;
  for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kReconnectPause);
    PQreset(connection_.get());
    if (PQstatus(connection_.get()) == CONNECTION_OK) {
      ++session_;
      Configure();
      RecoveryNotes::Write("Lost the connection to the board " + description_ +
                           "; connected again");
      return;
    }
    message = PQerrorMessage(connection_.get());
  }
  throw Failure(kFailureServer, secrets_.Mask("lost the connection to the board " + description_ +
                                              " and cannot connect again: " + message));
}

void PostgresDatabase::Raise(const pg_result* result) {
  snapshot_ = 0;  // a failed statement ends the transaction's reads
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const bool conflict =
      state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = primary ? primary : PQerrorMessage(connection_.get());
  if (message.empty()) message = "the connection to the server failed";
  throw Failure(conflict ? kFailureServerConflict : kFailureServer,
                "board database error: " + secrets_.Mask(message));
}

void PostgresDatabase::NoteChanges(pg_result* result) {
  const char* command = PQcmdStatus(result);
  if (StartsWith(command, "INSERT") || StartsWith(command, "UPDATE") ||
      StartsWith(command, "DELETE") || StartsWith(command, "MERGE")) {
    changes_ = std::strtoll(PQcmdTuples(result), nullptr, 10);
  }
}

void PostgresDatabase::Queued() {
  if (PQpipelineStatus(connection_.get()) == PQ_PIPELINE_OFF &&
      PQenterPipelineMode(connection_.get()) != 1) {
    Raise(nullptr);
  }
}

PostgresDatabase::Result PostgresDatabase::Collect(bool last) {
  pg_conn* connection = connection_.get();
  const int answers = queued_ + (last ? 1 : 0);
  queued_ = 0;
  if (PQpipelineSync(connection) != 1) Raise(nullptr);
  Result failed;
  bool failure = false;
  Result answer;
  for (int i = 0; i < answers; ++i) {
    Result result(PQgetResult(connection));
    while (pg_result* more = PQgetResult(connection)) PQclear(more);  // a null ends each answer
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      // After the first failure the server skips the rest (PIPELINE_ABORTED).
      if (!failure) failed = std::move(result);
      failure = true;
      continue;
    }
    NoteChanges(result.get());
    if (last && i == answers - 1) answer = std::move(result);
  }
  const Result sync(PQgetResult(connection));
  const bool synced = sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
  if (!synced || PQexitPipelineMode(connection) != 1) {
    Raise(failure ? failed.get() : nullptr);
  }
  if (failure) Raise(failed.get());
  return answer;
}

void PostgresDatabase::ExecLater(const std::string& sql) {
  if (!InTransaction()) {
    Exec(sql);
    return;
  }
  Queued();
  if (PQsendQueryParams(connection_.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) !=
      1) {
    Raise(nullptr);
  }
  ++queued_;
}

PostgresDatabase::Result PostgresDatabase::Run(const std::string& sql, bool read) {
  CollectQueued();
  CheckSnapshotLost();
  for (;;) {
    const bool inTransaction = InTransaction();
    const uint64_t snapshot = snapshot_;
    snapshot_ = 0;  // whatever the statements do, the snapshot may end
    Result result(PQexec(connection_.get(), sql.c_str()));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
      NoteChanges(result.get());
      return result;
    }
    Recover(result.get(), inTransaction, snapshot, read);
  }
}

void PostgresDatabase::Exec(const std::string& sql) { Run(sql); }

bool PostgresDatabase::InTransaction() const {
  // A lost snapshot is open until its Commit or Rollback.
  if (snapshotLost_) return true;
  // A connection that is gone (PQTRANS_UNKNOWN) holds no transaction: the
  // server rolled it back when the session ended.
  const PGTransactionStatusType status = PQtransactionStatus(connection_.get());
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void PostgresDatabase::BeginWrite() {
  snapshotLost_ = false;
  // One round trip. Read committed suffices under the lock: every writer
  // holds it, so each one's statements see every earlier writer's commit.
  try {
    Run("BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(" +
        std::to_string(kWriteLockKey) + ")");
  } catch (const Failure&) {
    if (InTransaction()) PQclear(PQexec(connection_.get(), "ROLLBACK"));
    throw;
  }
}

void PostgresDatabase::BeginSnapshot() {
  // The snapshot is taken by the transaction's first statement: the SELECT
  // takes it now, not at the caller's first read.
  snapshotLost_ = false;
  Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SELECT 1", /*read=*/true);
  snapshot_ = ++snapshotsBegun_;
}

void PostgresDatabase::Commit() {
  // A lost snapshot's reads may not have been all it was meant to read.
  if (snapshotLost_) {
    snapshotLost_ = false;
    throw Failure(kFailureServerReconnected,
                  "board database error: the connection to the board was lost during a snapshot");
  }
  const Result result = Run("COMMIT");
  // COMMIT of a transaction that failed earlier rolls it back, and says so
  // only in its command tag.
  if (std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0) {
    throw Failure(kFailureServer,
                  "board database error: the transaction failed earlier and was rolled back");
  }
}

void PostgresDatabase::Rollback() {
  if (std::exchange(snapshotLost_, false)) return;  // the server ended it with the session
  // A statement sent ahead may have failed: the rollback goes on.
  try {
    CollectQueued();
  } catch (const Failure&) {
  }
  Run("ROLLBACK");
}

// Every statement is a round trip to the server: a snapshot's reads are
// worth fetching ahead.
uint64_t PostgresDatabase::ReadAheadSnapshot() const { return snapshot_; }

void PostgresDatabase::SetLostNodeTimeout(int32_t seconds) {
  // Idle inside a transaction: a node that stopped between two statements
  // while it held the write lock. The keepalives (first probe after a
  // third of the time, then one every sixth, three unanswered end it) and
  // the user timeout (sent data unacknowledged) find a peer that is gone
  // while the server waits on the network; over a local socket the server
  // ignores them.
  const int32_t bounded = std::clamp<int32_t>(seconds, 1, kLongestLostNodeTimeout);
  lostNodeTimeout_ = bounded;  // for a connection made again
  const std::string idle = std::to_string(std::max(bounded / 3, 1));
  const std::string interval = std::to_string(std::max(bounded / 6, 1));
  Exec("SET idle_in_transaction_session_timeout = '" + std::to_string(bounded) +
       "s'; SET tcp_keepalives_idle = " + idle + "; SET tcp_keepalives_interval = " + interval +
       "; SET tcp_keepalives_count = 3; SET tcp_user_timeout = " +
       std::to_string(int64_t{bounded} * 1000));
}

std::unique_ptr<Statement> PostgresDatabase::NewStatement(const std::string& sql) {
  CheckSnapshotLost();
  const std::string name = "obrix_" + std::to_string(++statementsMade_);
  const std::string translated = ToPostgresPlaceholders(sql);
  CollectQueued();
  for (;;) {
    // Preparing changes nothing on the board: it may be done again.
    const bool inTransaction = InTransaction();
    const uint64_t snapshot = snapshot_;
    const Result prepared(
        PQprepare(connection_.get(), name.c_str(), translated.c_str(), 0, nullptr));
    if (prepared && PQresultStatus(prepared.get()) == PGRES_COMMAND_OK) break;
    Recover(prepared.get(), inTransaction, snapshot, /*read=*/true);
  }
  Result described(PQdescribePrepared(connection_.get(), name.c_str()));
  if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) Raise(described.get());
  std::vector<Oid> types(static_cast<size_t>(PQnparams(described.get())));
  for (size_t i = 0; i < types.size(); ++i) {
    types[i] = PQparamtype(described.get(), static_cast<int>(i));
  }
  // Rows holding bytea (message texts, file data) come in binary form when
  // every column is of a type read back here (integers, booleans, texts).
  bool bytea = false;
  bool simple = true;
  for (int column = 0; column < PQnfields(described.get()); ++column) {
    const Oid type = PQftype(described.get(), column);
    const bool isBytea = IsBytea(type);
    bytea = bytea || isBytea;
    simple = simple && (isBytea || type == kInt8Oid || type == kInt4Oid || type == kInt2Oid ||
                        type == kBoolOid || type == kTextOid || type == kVarcharOid);
  }
  return std::make_unique<PostgresStatement>(*this, name, translated, std::move(types),
                                             bytea && simple);
}

bool PostgresDatabase::IsBytea(Oid type) {
  if (type == kByteaOid) return true;
  if (type < kFirstUserOid) return false;
  const auto known = byteaTypes_.find(type);
  if (known != byteaTypes_.end()) return known->second;
  // A domain over bytea (the schema's `blob`) travels as bytea.
  const std::string number = std::to_string(type);
  const std::array<const char*, 1> values = {number.c_str()};
  CollectQueued();
  const Result result(PQexecParams(connection_.get(),
                                   "SELECT 1 FROM pg_catalog.pg_type WHERE oid = $1::oid "
                                   "AND typtype = 'd' AND typbasetype = 17",
                                   1, nullptr, values.data(), nullptr, nullptr, 0));
  if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) Raise(result.get());
  const bool bytea = PQntuples(result.get()) == 1;
  byteaTypes_.emplace(type, bytea);
  return bytea;
}

bool PostgresDatabase::HoldsBoard() {
  const Result result = Run("SELECT to_regclass('obrix.meta') IS NOT NULL", /*read=*/true);
  return std::strcmp(PQgetvalue(result.get(), 0, 0), "t") == 0;
}

int64_t PostgresDatabase::SizeInBytes() {
  const Result result =
      Run("SELECT COALESCE(sum(pg_total_relation_size(c.oid)), 0) FROM pg_catalog.pg_class c "
          "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
          "WHERE n.nspname = 'obrix' AND c.relkind = 'r'",
          /*read=*/true);
  return std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
}

std::optional<std::string> PostgresDatabase::ReadFileData(int64_t row, int64_t offset,
                                                          int64_t count) {
  if (!readFileData_) {
    readFileData_ = NewStatement("SELECT substr(data, ?2, ?3) FROM server_files WHERE rowid = ?1");
  }
  Statement& read = *readFileData_;
  read.Bind(1, row).Bind(2, offset + 1).Bind(3, std::max<int64_t>(count, 0));
  std::optional<std::string> data;
  if (read.Step()) data = read.Text(0);
  read.Reset();
  return data;
}

// ---------------------------------------------------------------------------
// Names and SQL

bool IsPostgresConninfo(std::string_view name) {
  if (UriSchemeLength(name) > 0) return true;
  size_t at = 0;
  if (IsConninfoKeyword(KeywordAt(name, at))) return true;
  // A password anywhere: a string that libpq would refuse, but never the
  // name of a file (which would carry it into a directory listing).
  for (size_t word = 0; word < name.size(); ++word) {
    if (word > 0 && !IsBlank(name[word - 1])) continue;
    size_t next = word;
    if (KeywordAt(name, next) == "password") return true;
  }
  return false;
}

std::string DescribePostgresName(std::string_view name) {
  const Options options = ParseConninfo(name);
  if (!options) return "PostgreSQL database (connection string not readable)";
  const std::string service = OptionValue(options, "service");
  const std::string database = OptionValue(options, "dbname");
  std::string host = OptionValue(options, "host");
  if (host.empty()) host = OptionValue(options, "hostaddr");
  const std::string port = OptionValue(options, "port");
  std::string where;
  if (!host.empty()) where = " on " + host;
  if (!port.empty()) where += " port " + port;
  if (service.empty()) {
    return "PostgreSQL database" + (database.empty() ? "" : " " + database) + where;
  }
  std::string known = database.empty() ? where : " database " + database + where;
  if (!known.empty()) known = " (" + known.substr(1) + ")";
  return "PostgreSQL service " + service + known;
}

std::string ToPostgresPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int largest = 0;
  size_t at = 0;
  while (at < sql.size()) {
    const size_t skipped = SkipQuotedOrComment(sql, at);
    if (skipped != at) {
      out.append(sql.substr(at, skipped - at));
      at = skipped;
      continue;
    }
    if (sql[at] != '?') {
      out += sql[at++];
      continue;
    }
    const size_t digits = sql.find_first_not_of("0123456789", at + 1);
    const size_t end = digits == std::string_view::npos ? sql.size() : digits;
    int number = largest + 1;
    if (end > at + 1) std::from_chars(sql.data() + at + 1, sql.data() + end, number);
    largest = std::max(largest, number);
    out += '$';
    out += std::to_string(number);
    at = end;
  }
  return out;
}

}  // namespace obrix::board
