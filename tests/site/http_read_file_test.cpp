// Reading a whole file over HTTP: web addresses only, redirects kept to the web, failures empty.
#include <gtest/gtest.h>

#include "site/http_read_file.h"
#include "support/site_env.h"
#include "support/test_http_server.h"

namespace tsly::test {
namespace {

class HttpReadFileTest : public SiteTest {
 protected:
  // Makes the fake site answer path under "img" with a 302 to `to`, so a read must decide whether
  // to follow it.
  void Redirect(const std::string& path, const std::string& to) {
    FakeAnswer answer;
    answer.status = 302;
    answer.contentType = "text/html";
    answer.headers = {{"Location", to}};
    site().SetAnswer("img", path, answer);
  }
};

TEST_F(HttpReadFileTest, WholeBodyOfAWebAddress) {
  EXPECT_EQ(HttpReadFile(site().FaceUrl()), FakeSite::PngBytes());
  // The scheme matches in any case.
  EXPECT_EQ(HttpReadFile("HTTP://127.0.0.1:" + std::to_string(site().Port()) + "/img/face.png"),
            FakeSite::PngBytes());
}

TEST_F(HttpReadFileTest, FailuresAndOtherSchemesGiveNothing) {
  Redirect("/to-file", "file:///etc/passwd");
  Redirect("/to-web", site().FaceUrl());
  const std::string base = site().Base();
  // Each URL with whether a body is expected; every failure gives an empty result, so only
  // emptiness is checked.
  const std::pair<std::string, bool> cases[] = {
      {base + "/img/to-web", true},
      {base + "/img/to-file", false},
      {base + "/img/missing.png", false},
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1/x", false},
      {"gopher://127.0.0.1/x", false},
      {"/etc/passwd", false},
      {"", false},
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.png", false},
      {"http://[::1:bad/x", false},
  };
  for (const auto& [url, ok] : cases) {
    EXPECT_EQ(HttpReadFile(url).empty(), !ok) << url;
  }
  // The file redirect's first hop was requested once: the refusal comes when following its
  // Location.
  EXPECT_TRUE(site().RequestsTo("img", "/to-file").size() == 1);
}

// The same engine as every request: its caps and time-outs hold here too.
TEST_F(HttpReadFileTest, LargeCutAndEndlessFilesGiveNothing) {
  const Bytes png = FakeSite::PngBytes();
  // A body of exactly the cap comes back whole; one byte over gives nothing, not a cut body.
  EXPECT_EQ(HttpReadFile(site().FaceUrl(), png.size()), png);
  EXPECT_TRUE(HttpReadFile(site().FaceUrl(), png.size() - 1).empty());
  // An endless body, or one closed partway, gives nothing even under a 1 MiB (1 << 20) cap.
  for (Hostile how : {Hostile::kEndlessBody, Hostile::kCloseMidBody}) {
    auto server = StartHostileServer(how);
    EXPECT_TRUE(HttpReadFile(server->Url("/face.png"), 1 << 20).empty());
  }
}

}  // namespace
}  // namespace tsly::test
