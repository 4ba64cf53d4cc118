// The posting rules over both databases with the same expectations: each
// policy against each stored state and each incoming value, the manual's
// Examples 4 and 5, forecasts and their basis time, replay, a product that
// fails half-way, databases that must be refused, and text that looks like
// SQL. PostgreSQL cases skip (and say why) when no server is available.
#include "store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shef_series_util.h"
#include "store_util.h"
#include "test_util.h"

namespace {

namespace store = vyr::store;
using store::Policy;
using vyr::test::one;
using vyr::test::query;
using vyr::test::TestDatabase;

// Every policy, in the order the rules table's letters follow.
constexpr Policy policies[] = {Policy::Standard,
                               Policy::Always,
                               Policy::Revised,
                               Policy::Different,
                               Policy::DifferentOrRevised,
                               Policy::DifferentAndRevised};

// A value as a test writes it: an HG value of 12 Dec 2026 14Z unless said.
struct Value {
    Value(std::string st, std::string num, bool rev = false, std::string type = "RZ",
          std::string dc = "", std::string text = "")
        : station(std::move(st)),
          number(std::move(num)),
          revised(rev),
          ts(std::move(type)),
          creation(std::move(dc)),
          comment(std::move(text)) {}
    std::string station;
    std::string number;  // empty: missing
    bool revised;
    std::string ts;
    std::string creation;  // the creation date; empty when none
    std::string comment;
    std::string obs_time = "2026-12-12T14:00:00Z";
    long line = 1;
};

store::Row row_of(const Value &v) {
    store::Row r{};
    r.station = v.station;
    std::snprintf(r.obs_time, sizeof r.obs_time, "%s", v.obs_time.c_str());
    std::snprintf(r.pe, sizeof r.pe, "HG");
    std::snprintf(r.duration, sizeof r.duration, "I");
    std::snprintf(r.type_source, sizeof r.type_source, "%s", v.ts.c_str());
    std::snprintf(r.extremum, sizeof r.extremum, "Z");
    std::snprintf(r.probability, sizeof r.probability, "Z");
    std::snprintf(r.basis_time, sizeof r.basis_time, "%s", v.creation.c_str());
    r.missing = v.number.empty();
    r.value_text = v.number;
    r.value = r.missing ? 0 : std::stod(v.number);
    r.revised = v.revised;
    std::snprintf(r.message, sizeof r.message, ".A");
    r.line = v.line;
    r.comment = v.comment;
    return r;
}

store::Product product(const std::string &name, const char *time = nullptr,
                       const char *posted = "2026-12-08T12:00:00Z") {
    store::Product p{};
    p.name = name;
    p.dated = time != nullptr;
    std::snprintf(p.product_time, sizeof p.product_time, "%s", time ? time : "");
    std::snprintf(p.posting_time, sizeof p.posting_time, "%s", posted);
    return p;
}

store::Totals post(store::Store &s, const std::vector<Value> &values,
                   const store::Product &p = product("p")) {
    s.begin(p);
    for (const Value &v : values) s.add(row_of(v));
    return s.commit(0);
}

class store_db : public testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        if (db.name().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: " << db.why();
    }
    std::unique_ptr<store::Store> open(Policy p = Policy::Standard) {
        return store::open(db.name(), p);
    }
    // "action|value|revised" of the last product's value for each station.
    std::map<std::string, std::string> outcome() {
        std::map<std::string, std::string> m;
        for (const std::string &row :
             query(db.name(),
                   "SELECT v.station, v.action, o.value, o.revised FROM value_log v "
                   "JOIN observed o ON o.station = v.station WHERE v.product_id = "
                   "(SELECT max(product_id) FROM product) ORDER BY v.station")) {
            const std::size_t bar = row.find('|');
            m[row.substr(0, bar)] = row.substr(bar + 1);
        }
        return m;
    }
    TestDatabase db{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(both, store_db, testing::ValuesIn(vyr::test::kKinds),
                         [](const testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

// Every policy against every stored state and incoming value. The
// expectations name the action under standard, always, revised, different,
// different_or_revised and different_and_revised, in that order.
TEST_P(store_db, rules_of_every_policy) {
    struct Case {
        const char *stored;  // "" none, "M" missing, else a number
        Value in;
        const char *expect;
    };
    const Case cases[] = {
        {"", {"", "7"}, "IIIIII"},        {"", {"", ""}, "IIIIII"},
        {"", {"", "7", true}, "IIIIII"},  {"", {"", "", true}, "IIIIII"},
        {"5", {"", "7"}, "KOKOOK"},       {"5", {"", "5"}, "KOKKKK"},
        {"5", {"", ""}, "KOKOOK"},        {"5", {"", "7", true}, "OOOOOO"},
        {"5", {"", "5", true}, "OOOKOK"}, {"5", {"", "", true}, "OOOOOO"},
        {"M", {"", "7"}, "OOKOOK"},       {"M", {"", ""}, "KOKKKK"},
        {"M", {"", "7", true}, "OOOOOO"}, {"M", {"", "", true}, "OOOKOK"},
    };
    for (std::size_t p = 0; p < std::size(policies); ++p) {
        SCOPED_TRACE(store::policy_name(policies[p]));
        auto s = open(policies[p]);
        std::vector<Value> before, incoming;
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            const std::string id =
                "P" + std::to_string(p) + "C" + (c < 10 ? "0" : "") + std::to_string(c);
            Value in = cases[c].in;
            in.station = id;
            incoming.push_back(in);
            if (*cases[c].stored)
                before.push_back({id, std::string(cases[c].stored) == "M" ? "" : cases[c].stored});
        }
        post(*s, before);
        const store::Totals t = post(*s, incoming);
        const std::map<std::string, std::string> got = outcome();
        long inserted = 0, overwritten = 0, kept = 0;
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            const char e = cases[c].expect[p];
            const Value &in = incoming[c];
            std::string want = e == 'I' ? "insert" : e == 'O' ? "overwrite" : "keep";
            if (e == 'K')
                want += std::string("|") + (*cases[c].stored == 'M' ? "-" : cases[c].stored) + "|0";
            else
                want += "|" + (in.number.empty() ? "-" : in.number) + (in.revised ? "|1" : "|0");
            EXPECT_EQ(got.at(in.station), want) << in.station;
            (e == 'I' ? inserted : e == 'O' ? overwritten : kept) += 1;
        }
        EXPECT_EQ(t.inserted, inserted);
        EXPECT_EQ(t.overwritten, overwritten);
        EXPECT_EQ(t.kept, kept);
    }
}

// Keys with several values in one product, interleaved, and stored keys
// among more new ones than one statement inserts: under every policy the
// actions and the current values are those of applying the values one by
// one in input order.
TEST_P(store_db, several_values_of_a_key_in_one_product) {
    uint32_t seed = 2026;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % n);
    };
    constexpr int kKeys = 150;
    for (std::size_t p = 0; p < std::size(policies); ++p) {
        SCOPED_TRACE(store::policy_name(policies[p]));
        auto s = open(policies[p]);
        const std::string prefix = "Q" + std::to_string(p) + "K";
        // What each key holds, applied value by value: "value|revised|line".
        std::map<std::string, store::Stored> held;
        std::map<std::string, std::string> current;
        std::vector<std::string> actions;
        long line = 0;
        for (int product = 1; product <= 3; ++product) {
            std::vector<Value> values;
            // The first product, of keys none stored, brings 0 to 3 values
            // to each key; the others bring 1 to 4 values to every key, in
            // rounds over the keys out of order.
            std::vector<int> count(kKeys, 0);
            for (int k = 0; k < kKeys; ++k) count[k] = product == 1 ? next(4) : 1 + next(4);
            for (int round = 0; round < 4; ++round)
                for (int i = 0; i < kKeys; ++i) {
                    const int k = (i * 37 + round) % kKeys;
                    if (round >= count[k]) continue;
                    const char *number = std::array{"1", "2", ""}[next(3)];
                    const bool revised = next(4) == 0;
                    char station[16];
                    std::snprintf(station, sizeof station, "%s%03d", prefix.c_str(), k);
                    Value v(station, number, revised, k % 5 == 0 ? "FF" : "RZ");
                    v.line = ++line;
                    values.push_back(v);
                    const store::Stored before = held[station];
                    const double number_value = *number ? std::stod(number) : 0;
                    const store::Action a =
                        store::decide(policies[p], before, !*number, number_value, revised);
                    actions.push_back(store::action_name(a));
                    if (a == store::Action::Keep) continue;
                    held[station] = {true, !*number, number_value};
                    current[station] = std::string(station) + "|" + (*number ? number : "-") + "|" +
                                       (revised ? "1" : "0") + "|" + std::to_string(v.line);
                }
            post(*s, values);
        }
        EXPECT_EQ(query(db.name(), "SELECT action FROM value_log WHERE station LIKE '" + prefix +
                                       "%' ORDER BY product_id, seq"),
                  actions);
        std::vector<std::string> want;
        for (const auto &[station, row] : current) want.push_back(row);
        const std::string keyed =
            "SELECT * FROM (SELECT station, value, revised, line FROM "
            "observed UNION ALL SELECT station, value, revised, line "
            "FROM forecast) AS c WHERE station LIKE '" +
            prefix + "%' ORDER BY station";
        EXPECT_EQ(query(db.name(), keyed), want);
        // The log replayed under the same policy, all products at once,
        // rebuilds the same current values.
        open(policies[p])->replay();
        EXPECT_EQ(query(db.name(), keyed), want) << "after replay";
    }
}

// Example 4: the repeated QIQ is kept and the first value stays. Example 5:
// the revised values overwrite what is stored, the later of the two
// winning. Values come from the decoder, in input order.
TEST_P(store_db, manual_examples_4_and_5) {
    auto s = open();
    auto post_text = [&](const char *text) {
        s->begin(product("example"));
        store::RowMaker maker;
        store::Row row{};
        vyr::series::Decoder d(vyr::series::Parm::builtin(), vyr::test::kRef,
                               [&](const vyr::series::Record &r) {
                                   maker.make(r, row);
                                   s->add(row);
                               },
                               {});
        d.line(text, 1);
        d.finish();
        return s->commit(d.counts().errors);
    };
    post_text(".A BON 810907 P DH24/QID 250./DM090806/QIQ 300./QIQ 310.");
    post_text(".A SRGT2 1212 C DH08/HG 30.0/HG 31.0");
    const store::Totals t = post_text(".AR SRGT2 1212 C DH08/HG 37.5/HG 47.5");
    EXPECT_EQ(t.overwritten, 2);
    EXPECT_EQ(query(db.name(),
                    "SELECT product_id, seq, pe, duration, value, revised, action "
                    "FROM value_log ORDER BY product_id, seq"),
              (std::vector<std::string>{"1|1|QI|D|250|0|insert", "1|2|QI|Q|300|0|insert",
                                        "1|3|QI|Q|310|0|keep", "2|1|HG|I|30|0|insert",
                                        "2|2|HG|I|31|0|keep", "3|1|HG|I|37.5|1|overwrite",
                                        "3|2|HG|I|47.5|1|overwrite"}));
    EXPECT_EQ(query(db.name(),
                    "SELECT station, pe, duration, obs_time, value, revised, product_id "
                    "FROM observed ORDER BY station, duration"),
              (std::vector<std::string>{"BON|QI|D|1981-09-08T07:00:00Z|250|0|1",
                                        "BON|QI|Q|1981-09-08T13:00:00Z|300|0|1",
                                        "SRGT2|HG|I|2026-12-12T14:00:00Z|47.5|1|3"}));
}

// A forecast's basis is its creation date, else its product's date, else
// its posting time: a later run of the same forecast keeps the earlier one.
TEST_P(store_db, forecasts_and_their_basis_time) {
    auto s = open();
    post(*s, {{"F1", "1", false, "FF", "2026-12-08T06:00:00Z"}, {"F1", "2", false, "FF"}},
         product("run1", "2026-12-08T00:00:00Z"));
    post(*s, {{"F1", "3", false, "FF"}, {"F1", "4", false, "CZ"}},
         product("run2", "2026-12-08T12:00:00Z"));
    post(*s, {{"F1", "5", false, "FF"}, {"O1", "6"}},
         product("-", nullptr, "2026-12-08T18:00:00Z"));
    EXPECT_EQ(
        query(db.name(),
              "SELECT type_source, basis_time, value, product_id FROM forecast "
              "ORDER BY type_source, basis_time"),
        (std::vector<std::string>{"CZ|2026-12-08T12:00:00Z|4|2", "FF|2026-12-08T00:00:00Z|2|1",
                                  "FF|2026-12-08T06:00:00Z|1|1", "FF|2026-12-08T12:00:00Z|3|2",
                                  "FF|2026-12-08T18:00:00Z|5|3"}));
    EXPECT_EQ(one(db.name(), "SELECT count(*) FROM forecast WHERE basis_time IS NULL"), "0");
    EXPECT_EQ(query(db.name(), "SELECT station, value FROM observed"),
              std::vector<std::string>{"O1|6"});
    EXPECT_EQ(query(db.name(), "SELECT name, product_time FROM product ORDER BY product_id"),
              (std::vector<std::string>{"run1|2026-12-08T00:00:00Z", "run2|2026-12-08T12:00:00Z",
                                        "-|-"}));
}

// Replay rebuilds the current values from the log under another policy
// and back again; the log is never touched.
TEST_P(store_db, replay_under_another_policy) {
    auto s = open();
    post(*s, {{"R1", "1"}, {"R1", "2"}, {"R2", ""}, {"R3", "3"}});
    post(*s, {{"R2", "4"}, {"R3", "5", true}, {"R1", ""}});
    const std::string current =
        "SELECT station, value, revised, product_id, line, posting_time "
        "FROM observed ORDER BY station";
    const std::vector<std::string> standard = query(db.name(), current);
    EXPECT_EQ(standard, (std::vector<std::string>{"R1|1|0|1|1|2026-12-08T12:00:00Z",
                                                  "R2|4|0|2|1|2026-12-08T12:00:00Z",
                                                  "R3|5|1|2|1|2026-12-08T12:00:00Z"}));
    const std::vector<std::string> log = query(db.name(), "SELECT * FROM value_log ORDER BY 1, 2");
    const store::Totals t = open(Policy::Always)->replay();
    EXPECT_EQ(t.values, 7);
    EXPECT_EQ(t.inserted, 3);
    EXPECT_EQ(t.overwritten, 4);
    EXPECT_EQ(query(db.name(), "SELECT station, value FROM observed ORDER BY station"),
              (std::vector<std::string>{"R1|-", "R2|4", "R3|5"}));
    EXPECT_EQ(query(db.name(), "SELECT * FROM value_log ORDER BY 1, 2"), log);
    open()->replay();
    EXPECT_EQ(query(db.name(), current), standard);
}

// A product that fails half-way leaves no row of it anywhere, and the next
// product is posted.
TEST_P(store_db, failing_product_leaves_nothing) {
    auto s = open();
    post(*s, {{"A1", "1"}, {"A2", "2"}});
    if (db.postgres()) {
        query(db.name(),
              "CREATE FUNCTION boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.station = 'BOOM' THEN RAISE EXCEPTION 'simulated failure'; END IF; "
              "RETURN NEW; END $$; CREATE TRIGGER boom BEFORE INSERT ON value_log "
              "FOR EACH ROW EXECUTE FUNCTION boom()");
    } else {
        query(db.name(),
              "CREATE TRIGGER boom BEFORE INSERT ON value_log WHEN NEW.station = 'BOOM' "
              "BEGIN SELECT RAISE(ABORT, 'simulated failure'); END");
    }
    const std::string everything =
        "SELECT (SELECT count(*) FROM product), "
        "(SELECT count(*) FROM value_log), (SELECT count(*) FROM "
        "observed), (SELECT count(*) FROM forecast)";
    try {
        post(*s, {{"B1", "1"}, {"A1", "9", true}, {"BOOM", "3"}, {"B2", "4", false, "FF"}});
        ADD_FAILURE() << "the product was posted";
    } catch (const store::Error &e) {
        EXPECT_NE(std::string(e.what()).find("simulated failure"), std::string::npos) << e.what();
        s->rollback();
    }
    EXPECT_EQ(one(db.name(), everything), "1|2|2|0");
    EXPECT_EQ(one(db.name(), "SELECT value FROM observed WHERE station = 'A1'"), "1");
    ASSERT_TRUE(s->usable());
    post(*s, {{"C1", "5"}});
    EXPECT_EQ(one(db.name(), everything), "2|3|3|0");
}

// A file that cannot grow (a full disk) fails the product as a whole.
TEST(store_sqlite, full_disk_leaves_nothing) {
    TestDatabase db("sqlite");
    auto s = store::open(db.name(), Policy::Standard);
    post(*s, {{"A1", "1"}});
    sqlite3 *c = store::sqlite_connection(*s);
    ASSERT_NE(c, nullptr);
    const std::string pages = one(db.name(), "PRAGMA page_count");
    ASSERT_EQ(
        sqlite3_exec(c, ("PRAGMA max_page_count = " + pages).c_str(), nullptr, nullptr, nullptr),
        SQLITE_OK);
    std::vector<Value> many;
    for (int i = 0; i < 2000; ++i) many.push_back({"S" + std::to_string(i), std::to_string(i)});
    try {
        post(*s, many);
        ADD_FAILURE() << "the product was posted";
    } catch (const store::Error &e) {
        EXPECT_STREQ(e.what(), "database or disk is full");
        s->rollback();
    }
    EXPECT_EQ(one(db.name(),
                  "SELECT (SELECT count(*) FROM product), (SELECT count(*) FROM "
                  "value_log), (SELECT count(*) FROM observed)"),
              "1|1|1");
    ASSERT_EQ(sqlite3_exec(c, "PRAGMA max_page_count = 1000000", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(post(*s, many).inserted, 2000);
}

// Why a database is refused, or "opened".
std::string refusal(const std::string &name) {
    try {
        store::open(name, Policy::Standard);
    } catch (const store::Error &e) {
        return e.what();
    }
    return "opened";
}

// Databases that must be refused, each with the reason, and left as they
// were; a read-only file only when the tests do not run as root (root
// writes it anyway).
TEST(store_sqlite, refused_files_are_left_as_they_were) {
    vyr::test::ScratchDir dir("vyrdb");
    const std::string text = dir.write("notes.txt", "these are notes, not a database\n");
    EXPECT_EQ(refusal(text), "file is not a database");
    EXPECT_EQ(vyr::test::read_file(text), "these are notes, not a database\n");
    EXPECT_EQ(refusal(dir.path()), "unable to open database file");
    EXPECT_EQ(refusal(dir.path() + "/no/such/dir/shef.db"), "unable to open database file");

    const std::string other = dir.path() + "/other.db";
    query(other, "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    const std::string other_bytes = vyr::test::read_file(other);
    EXPECT_EQ(refusal(other), "not a SHEF database of this program (no schema_info table)");
    EXPECT_EQ(vyr::test::read_file(other), other_bytes);

    const std::string newer = dir.path() + "/newer.db";
    store::open(newer, Policy::Standard);
    query(newer, "UPDATE schema_info SET version = 2; PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string newer_bytes = vyr::test::read_file(newer);
    EXPECT_EQ(refusal(newer), "schema version 2, this program writes version 1");
    EXPECT_EQ(vyr::test::read_file(newer), newer_bytes);

    if (geteuid() != 0) {
        const std::string ro = dir.path() + "/ro.db";
        store::open(ro, Policy::Standard);
        chmod(ro.c_str(), 0444);
        EXPECT_EQ(refusal(ro), "attempt to write a readonly database");
    }
}

TEST(store_postgres, refused_servers_and_schemas) {
    TestDatabase db("postgres");
    if (db.name().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: " << db.why();
    const std::string none = refusal("postgresql:///x?host=" + db.dir() + "/nowhere");
    EXPECT_NE(none.find("No such file or directory"), std::string::npos) << none;

    const std::string pw = vyr::test::cluster_field("pw_uri");
    if (!pw.empty()) {
        const std::string wrong = refusal(pw + "&password=not-the-horse");
        EXPECT_NE(wrong.find("password authentication failed"), std::string::npos) << wrong;
        EXPECT_EQ(wrong.find("not-the-horse"), std::string::npos) << wrong;
        // Its password in a malformed parameter that libpq quotes back.
        const std::string bad = refusal(pw + "&password=bad%zzhorse");
        EXPECT_EQ(bad.find("bad%zzhorse"), std::string::npos) << bad;
    }

    query(db.name(), "CREATE TABLE value_log (x integer)");
    EXPECT_EQ(refusal(db.name()), "not a SHEF database of this program (no schema_info table)");
    EXPECT_EQ(one(db.name(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "1");
    query(db.name(), "DROP TABLE value_log");
    store::open(db.name(), Policy::Standard);
    query(db.name(), "UPDATE schema_info SET version = 2");
    EXPECT_EQ(refusal(db.name()), "schema version 2, this program writes version 1");
}

// Text that looks like SQL is stored as it is, and so are the characters
// that COPY's format escapes.
TEST_P(store_db, text_is_never_sql) {
    auto s = open();
    const std::string station = "'); DROP TABLE observed; --";
    const std::string comment = "x\"'); DROP TABLE value_log; --\\N\ttab";
    post(*s, {{station, "1", false, "RZ", "", comment}});
    EXPECT_EQ(query(db.name(), "SELECT station, comment FROM value_log"),
              std::vector<std::string>{station + "|" + comment});
    EXPECT_EQ(query(db.name(), "SELECT station FROM observed"), std::vector<std::string>{station});
}

TEST(store_names, passwords_never_shown) {
    const struct {
        const char *name, *shown;
    } cases[] = {
        {"shef.db", "shef.db"},
        {"/data/p:w@x.db", "/data/p:w@x.db"},
        {"postgresql://bob:secret@host:5432/shef", "postgresql://bob@host:5432/shef"},
        {"postgres://bob@host/shef?password=secret&sslmode=disable",
         "postgres://bob@host/shef?sslmode=disable"},
        {"postgresql:///shef?host=/tmp/s&password=x&user=bob&password=y",
         "postgresql:///shef?host=/tmp/s&user=bob"},
        {"postgresql://u:p@h/db?password=q", "postgresql://u@h/db"},
        {"postgresql://h/db?passwordless=1", "postgresql://h/db?passwordless=1"},
    };
    for (const auto &c : cases) EXPECT_EQ(store::shown_name(c.name), c.shown) << c.name;
    Policy p{};
    EXPECT_TRUE(store::parse_policy("Different_Or_Revised", p));
    EXPECT_EQ(p, Policy::DifferentOrRevised);
    EXPECT_FALSE(store::parse_policy("first", p));
}

}  // namespace
