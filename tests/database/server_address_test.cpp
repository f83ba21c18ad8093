#include "database/db_connection.h"
#include "database/server_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

struct RoundTrip {
    const char* what;
    ServerAddress typed;
};

// Characters that end a part of a URI or start another one, typed into every field.
const std::vector<RoundTrip> ROUND_TRIPS = {
    {"plain", {"db.practice.lan", "5432", "varnaby", "billing", "require"}},
    {"spaces", {"db practice", "5433", "my practice db", "office manager", "prefer"}},
    {"at signs", {"db@host", "5432", "var@naby", "bill@ing", "disable"}},
    {"slashes", {"db/host", "5432", "a/b/c", "b/ill", "verify-full"}},
    {"question marks and ampersands", {"h?x=1", "5432", "db?sslmode=disable", "u&password=x", "require"}},
    {"colons, hashes and percent signs", {"::1", "5432", "db#frag%20", "u:p", "prefer"}},
    {"equals and quotes", {"host", "5432", "dbname=other host=evil", "o'brien \"x\"", "prefer"}},
    {"non-ASCII", {"db.praxis.de", "5432", "abrechnung-größe", "jürgen", "prefer"}},
    {"empty host (the local socket)", {"", "5432", "varnaby", "billing", "prefer"}},
};

} // namespace

// Whatever is typed into a field comes back from libpq as that field and nothing else: no part of the
// typed text can end the part early, add a part or change another.
TEST(ServerAddressTest, UrlKeepsEveryTypedPartAsItIs) {
    for (const RoundTrip& c : ROUND_TRIPS) {
        SCOPED_TRACE(c.what);
        const std::string url = c.typed.to_url();
        EXPECT_TRUE(driver::is_server_location(url)) << url;
        const auto back = ServerAddress::parse(url);
        ASSERT_TRUE(back.has_value()) << url;
        EXPECT_EQ(back->host, c.typed.host) << url;
        EXPECT_EQ(back->port, c.typed.port) << url;
        EXPECT_EQ(back->database, c.typed.database) << url;
        EXPECT_EQ(back->user, c.typed.user) << url;
        EXPECT_EQ(back->ssl_mode, c.typed.ssl_mode) << url;
        // Only the URI's own separators remain: one scheme, one '/' before the database, no second query.
        EXPECT_EQ(url.find('@', 13), c.typed.user.empty() ? std::string::npos : url.find('@'));
        EXPECT_EQ(url.find('?'), url.rfind('?'));
        EXPECT_EQ(url.find(' '), std::string::npos);
    }
}

TEST(ServerAddressTest, UrlLeavesEmptyPartsToLibpq) {
    EXPECT_EQ((ServerAddress{"db.lan", "", "varnaby", "", ""}).to_url(), "postgresql://db.lan/varnaby");
    EXPECT_EQ((ServerAddress{"db.lan", "5432", "varnaby", "bill", "require"}).to_url(),
              "postgresql://bill@db.lan:5432/varnaby?sslmode=require");
}

// What the Database card shows of a location: the parts, never the password, from either of libpq's forms.
TEST(ServerAddressTest, ParseReadsBothFormsAndNeverThePassword) {
    struct Case {
        const char* location;
        ServerAddress expected;
    };
    const std::vector<Case> cases = {
        {"postgresql://billing:s3cret@db.practice.lan:6543/varnaby?sslmode=require",
         {"db.practice.lan", "6543", "varnaby", "billing", "require"}},
        {"postgresql://billing@db.practice.lan/varnaby?password=s3cret",
         {"db.practice.lan", "", "varnaby", "billing", ""}},
        {"host=db.practice.lan port=5432 dbname=varnaby user=billing password=s3cret",
         {"db.practice.lan", "5432", "varnaby", "billing", ""}},
        {"hostaddr=10.0.0.5 dbname='my db' password='s3cret'", {"10.0.0.5", "", "my db", "", ""}},
        {"postgresql://h1,h2/varnaby?target_session_attrs=read-write", {"h1,h2", "", "varnaby", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const auto parsed = ServerAddress::parse(c.location);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->host, c.expected.host);
        EXPECT_EQ(parsed->port, c.expected.port);
        EXPECT_EQ(parsed->database, c.expected.database);
        EXPECT_EQ(parsed->user, c.expected.user);
        EXPECT_EQ(parsed->ssl_mode, c.expected.ssl_mode);
        for (const std::string* part :
             {&parsed->host, &parsed->port, &parsed->database, &parsed->user, &parsed->ssl_mode}) {
            EXPECT_EQ(part->find("s3cret"), std::string::npos);
        }
    }
}

// What the parts do not name comes back from the URL as it was given: host and port lists, and every other
// parameter, but never a secret.
TEST(ServerAddressTest, OtherParametersAndListsSurviveTheUrl) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* location;
        std::string host;
        std::string port;
        Pairs other;
    } cases[] = {
        {"postgresql://db1.lan:5432,db2.lan:5433/varnaby?target_session_attrs=read-write",
         "db1.lan,db2.lan",
         "5432,5433",
         {{"target_session_attrs", "read-write"}}},
        {"host=db.lan hostaddr=10.0.0.5 port=6543 dbname=varnaby connect_timeout=10 "
         "application_name='front desk' password=s3cret sslpassword=s3cret",
         "db.lan",
         "6543",
         {{"hostaddr", "10.0.0.5"}, {"connect_timeout", "10"}, {"application_name", "front desk"}}},
        {"postgresql://db/varnaby?keepalives_idle=30&options=-c%20search_path%3Dpractice&password=s3cret",
         "db",
         "",
         {{"options", "-c search_path=practice"}, {"keepalives_idle", "30"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const auto parsed = ServerAddress::parse(c.location);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        // libpq's own order, whatever order they were written in.
        Pairs sorted_other = parsed->other;
        Pairs expected = c.other;
        std::sort(sorted_other.begin(), sorted_other.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted_other, expected);
        const std::string url = parsed->to_url();
        EXPECT_EQ(url.find("s3cret"), std::string::npos) << url;
        const auto back = ServerAddress::parse(url);
        ASSERT_TRUE(back.has_value()) << url;
        EXPECT_EQ(back->host, parsed->host) << url;
        EXPECT_EQ(back->port, parsed->port) << url;
        EXPECT_EQ(back->other, parsed->other) << url;
    }
}

TEST(ServerAddressTest, ParseRefusesWhatLibpqCannotRead) {
    for (const char* location : {"postgresql://[::1/varnaby", "postgresql://db.lan/varnaby?no_such_option=1",
                                 "host='unterminated", "/var/lib/varnaby.db"}) {
        SCOPED_TRACE(location);
        EXPECT_FALSE(ServerAddress::parse(location).has_value());
    }
}
