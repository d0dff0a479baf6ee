#include "portal/mask.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvelo::portal {
namespace {

TEST(MaskSecret, EveryFormThePasswordTakes) {
  const struct {
    const char* secret;
    const char* text;
    const char* want;
  } cases[] = {
      {"s3creta", "clave=s3creta&x=1", "clave=@&x=1"},
      // Percent-encoded once, in either case of hexadecimal digit, and twice.
      {"a b&c", "q=a%20b%26c", "q=@"},
      {"a b&c", "q=a%20b%26C", "q=a%20b%26C"},  // "C" is not "c": the letters stay exact
      {"año/1", "q=a%C3%B1o%2F1 q=a%c3%b1o%2f1", "q=@ q=@"},
      {"año/1", "next=%2Flogin%3Fq%3Da%25C3%25B1o%252F1", "next=%2Flogin%3Fq%3D@"},
      {"año/1", "next=a%25c3%25b1o%252f1", "next=@"},
      // Form-encoded: "+" for a space, and that "+" encoded once more.
      {"mi clave", "clave=mi+clave", "clave=@"},
      {"mi clave", "volver=clave%3Dmi%2Bclave", "volver=clave%3D@"},
      {"mi+clave", "clave=mi%2Bclave", "clave=@"},
      // HTML: named, decimal and hexadecimal references, with or without ";".
      {"<Ñu>&\"", "value=\"&lt;&Ntilde;u&gt;&amp;&quot;\"", "value=\"@\""},
      {"<Ñu>&\"", "&#60;&#209;u&#x3E;&#X26;&#000034;", "@"},
      {"<Ñu>&\"", "&#60&#209u&#x3e&#38&#34 fin", "@ fin"},
      {"<Ñu>&\"", "&lt;Ñu&gt;&amp;\"", "@"},
      // Escapes of scripts and quoted texts.
      {"a\"b\\c/ñ", R"(var p = "a\"b\\c\/\u00f1";)", "var p = \"@\";"},
      {"a\"b\\c/ñ", R"(var p = "a\u0022b\u005Cc\u002F\u00F1";)", "var p = \"@\";"},
      {"😀x", R"("\ud83d\ude00x" y 😀x)", "\"@\" y @"},
      // The secret holding a percent sign or what looks like an encoding.
      {"50%off", "50%off 50%25off 50%2525off", "@ @ @"},
      {"%41", "%41 %2541 A", "@ @ A"},
      // Several, next to each other, and the longest stretch from the leftmost start.
      {"ab", "abab xab", "@@ x@"},
      {"aa", "aaa", "@a"},
      // Nothing that does not spell it whole.
      {"s3creta", "s3cret s3creta_ S3CRETA", "s3cret @_ S3CRETA"},
      {"s3creta", "s3cre%74a s3cre%7a", "@ s3cre%7a"},
      {"ñ", "&ntilde &ntilde; &ntildes &Ntilde; &#xf1 &nt", "@ @ @s &Ntilde; @ &nt"},
      {"x", "", ""},
      {"", "nada que ocultar", "nada que ocultar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maskSecret(c.text, c.secret, "@"), c.want) << c.secret << " in " << c.text;
  }
}

TEST(MaskSecret, InvalidBytesInTheSecretMatchByteForByte) {
  const std::string secret =
      "a\xff"
      "b";
  EXPECT_EQ(maskSecret("x a\xff"
                       "b a%FFb a&#xfffd;b",
                       secret, "@"),
            "x @ @ a&#xfffd;b");
}

}  // namespace
}  // namespace orvelo::portal
