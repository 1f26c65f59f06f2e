// The open command's link rule over one table of accepted and refused links.
#include "host/link_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

struct LinkCase {
  std::string link;
  bool openable;
};

TEST(LinkPattern, AcceptsWebMailAndTelephoneLinksOnly) {
  const LinkCase cases[] = {
      {"https://tarnwick.app/get-app", true},
      {"http://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+4930123456", false},  // "+" is not a word character
      {"tel:030123456", true},
      {"https://ab", true},
      {"https://a", false},  // a word character but nothing after it
      {"mailto:", false},
      {"mailto:a", false},
      {"tel:", false},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"https://-x.example", false},
      {"https://a\nb", false},    // the character after the word must not be a line break
      {"https://ab\nc", true},    // a longer word run still leaves one ordinary character
      {"HTTPS://example.com", false},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {" https://example.com", false},
      {"", false},
      {"https://\xC3\xBC" "ber.example", true},  // "über": a Unicode letter counts as a word character
      {"https://\xE2\x80\x94x", false},          // an em dash does not
      {"https://\xC3", false},                   // a cut-off UTF-8 sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_openable_link(c.link), c.openable) << '"' << c.link << '"';
  }
}

}  // namespace
}  // namespace tarnwick
