/*
 * Tests a store of name/value pairs. Add, Find and Remove trim names and upper-case their ASCII
 * letters, while values are kept byte for byte. Failures come back as error text, with an empty
 * string for success, and entries are listed or printed sorted by name. ParseText reads two
 * notations: one pair per line, or pairs separated by white space on a single line with optional
 * double quotes. ToText writes one NAME=value line per entry, so its output can be parsed again.
 */
#include "formats/name_value_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NameValueStore, AddErrors) {
  struct Case {
    const char* name;
    const char* value;
    const char* error;
  };
  // A null name is reported before a null value, and a name of only white space counts as empty
  // once trimmed. Each case starts from a store that already holds BAUDRATE, so the duplicate case
  // has something to collide with after trimming and case folding.
  const Case cases[] = {
      {nullptr, "1", "NULL name supplied!"},
      {nullptr, nullptr, "NULL name supplied!"},
      {"A", nullptr, "NULL value supplied!"},
      {"", "1", "Empty name supplied!"},
      {" \t\r\n\v\f", "1", "Empty name supplied!"},
      {" baudrate ", "2", "Duplicate name:  baudrate "},  // reported as passed
      {"B", "", ""},                                      // an empty value is accepted
  };
  for (const Case& c : cases) {
    CNameValueStore store;
    ASSERT_EQ(store.Add("BAUDRATE", "115200"), "");
    EXPECT_EQ(store.Add(c.name, c.value), c.error);
    EXPECT_EQ(store.Find("BAUDRATE"), "115200");  // a rejected entry changes nothing
  }
}

TEST(NameValueStore, NamesAreTrimmedAndCaseInsensitive) {
  CNameValueStore store;
  ASSERT_EQ(store.Add("baudrate", " 115200 "), "");
  ASSERT_EQ(store.Add("  Inner Blank\t", "x"), "");
  EXPECT_EQ(store.Find(" BAUDRATE "), " 115200 ");  // values are stored as given
  EXPECT_EQ(store.Find("BaudRate"), " 115200 ");
  EXPECT_EQ(store.Find("inner blank"), "x");
  // Trimming only cuts the ends, so the inner blank stays part of the name and "INNERBLANK" is a
  // different name.
  EXPECT_EQ(store.Find("INNERBLANK"), std::nullopt);
  EXPECT_EQ(store.Find(static_cast<const char*>(nullptr)), std::nullopt);
  EXPECT_EQ(store.Find(""), std::nullopt);
  EXPECT_EQ(store.Find("missing"), std::nullopt);
}

TEST(NameValueStore, Remove) {
  struct Case {
    const char* name;
    const char* error;
    size_t countAfter;
  };
  const Case cases[] = {
      {nullptr, "NULL name supplied!", 2},
      {" ", "Empty name supplied!", 2},
      {"C", "Name not found", 2},
      {" a ", "", 1},
  };
  // Each case gets a fresh store holding A and B, so only the successful removal drops the count
  // to 1; there " a " is trimmed and case-folded to A.
  for (const Case& c : cases) {
    CNameValueStore store;
    ASSERT_EQ(store.Add("A", "1"), "");
    ASSERT_EQ(store.Add("B", "2"), "");
    EXPECT_EQ(store.Remove(c.name), c.error);
    EXPECT_EQ(store.Count(), c.countAfter);
  }
}

TEST(NameValueStore, ListAndTextFollowByteOrderOfNames) {
  CNameValueStore store;
  // Each name is added as its own value, so the values show the original case next to the
  // upper-cased names.
  for (const char* name : {"b", "_u", "\xE9t\xE9", "Z", "a"}) {
    ASSERT_EQ(store.Add(name, name), "");
  }
  // Both vectors start with stale entries of different lengths, and the results show that ListAll
  // replaces their contents rather than appending to them.
  std::vector<std::string> names{"stale"};
  std::vector<std::string> values{"stale", "stale"};
  EXPECT_EQ(store.ListAll(names, values), "");
  // Plain unsigned byte order: "_" (0x5F) after "Z", bytes above 0x7F last; only ASCII is upper-cased.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "Z", "_U", "\xE9T\xE9"}));
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "Z", "_u", "\xE9t\xE9"}));
  // ToText walks the same sorted order as ListAll and writes one NAME=value line per entry.
  EXPECT_EQ(store.ToText(), "A=a\nB=b\nZ=Z\n_U=_u\n\xE9T\xE9=\xE9t\xE9\n");
  store.Clear();
  EXPECT_EQ(store.ToText(), "");
  EXPECT_EQ(store.ListAll(names, values), "");
  EXPECT_TRUE(names.empty() && values.empty());
}

TEST(NameValueStore, CopiesAreIndependentAndAssignmentReplaces) {
  CNameValueStore original;
  ASSERT_EQ(original.Add("A", "1"), "");
  // Copy construction and assignment both copy the entries. Adding B to the copy leaves the
  // original alone, and assigning to target drops its own C.
  CNameValueStore copy = original;
  ASSERT_EQ(copy.Add("B", "2"), "");
  EXPECT_EQ(original.ToText(), "A=1\n");
  CNameValueStore target;
  ASSERT_EQ(target.Add("C", "3"), "");
  target = original;
  EXPECT_EQ(target.ToText(), "A=1\n");
}

TEST(NameValueStore, ParseTextRejectsMissingOrEmptyTextAndKeepsTheStore) {
  CNameValueStore store;
  ASSERT_EQ(store.Add("KEEP", "1"), "");
  // A null pointer and an empty text, given either as a C string or as a std::string, fail before
  // anything is cleared, so KEEP survives all three calls.
  EXPECT_EQ(store.ParseText(static_cast<const char*>(nullptr)), "NULL string!");
  EXPECT_EQ(store.ParseText(""), "Empty string!");
  EXPECT_EQ(store.ParseText(std::string()), "Empty string!");
  EXPECT_EQ(store.ToText(), "KEEP=1\n");
}

struct ParseCase {
  std::string text;
  std::string error;
  std::string storeText;  // ToText() after the parse
};

// Parses one case into a store seeded with a STALE entry, then compares both the returned error
// and the whole store as ToText prints it.
void ExpectParse(const ParseCase& c) {
  SCOPED_TRACE("text: " + c.text);
  CNameValueStore store;
  ASSERT_EQ(store.Add("STALE", "entry"), "");  // every parse starts from an empty store
  EXPECT_EQ(store.ParseText(c.text), c.error);
  EXPECT_EQ(store.ToText(), c.storeText);
}

// Every case here holds a newline. Each line is split at its first '=', name and value are trimmed
// and the name is upper-cased. Lines without '=' are skipped, and a line whose first non-blank
// character is '#' or '!' is a comment. An error stops the parse but keeps the pairs read before
// it: in the last two cases A stays and B never arrives.
TEST(NameValueStore, ParseLineNotation) {
  const ParseCase cases[] = {
      {" PORT=COM3\n BAUDRATE=115200\n", "", "BAUDRATE=115200\nPORT=COM3\n"},
      // The last line is read even without its newline.
      {" PORT=COM3\n BAUDRATE=115200", "", "BAUDRATE=115200\nPORT=COM3\n"},
      {"b=2\na=1\n", "", "A=1\nB=2\n"},
      {"# A=1\n \t! B=2\nC=3\n", "", "C=3\n"},  // comments, even with "="
      {"A=1\n#last comment=x", "", "A=1\n"},
      {"x#A=1\n", "", "X#A=1\n"},  // a mark after the first character is no comment
      {"junk line\n\n  name with blanks = x = y \r\nmore junk\n", "", "NAME WITH BLANKS=x = y\n"},
      {"A=\n", "", "A=\n"},
      {"A=\"quoted\"\n", "", "A=\"quoted\"\n"},  // quotes mean nothing here
      {"\n", "", ""},
      {"no equals\nhere\n", "", ""},
      {"A=1\na=2\nB=3\n", "Duplicate name: A", "A=1\n"},
      {"A=1\n = 2\nB=3\n", "Empty name supplied!", "A=1\n"},
  };
  for (const ParseCase& c : cases) {
    ExpectParse(c);
  }
}

// Pairs are separated by white space, and a value may be double-quoted to hold blanks. White space
// around '=' and inside quotes is trimmed, and pairs with an empty value are left out. Error
// messages quote the rest of the text from the blank before the bad pair, as in " =2 C=3".
TEST(NameValueStore, ParseSingleLineNotation) {
  const ParseCase cases[] = {
      {"PORT=COM3 BAUDRATE=115200 NAME=\"two words\"", "", "BAUDRATE=115200\nNAME=two words\nPORT=COM3\n"},
      {"A=1 B=\"x  y\" C=", "", "A=1\nB=x  y\n"},
      {"A=\"x\"y B=2", "", "A=x\nB=2\n"},  // a quoted value ends at its closing quote
      {"\tA = 1\tb=  2 ", "", "A=1\nB=2\n"},
      {"A=\" padded \" B=\"\"", "", "A=padded\n"},  // trimmed; an empty quoted value is skipped
      {"A=\"never closed", "", "A=never closed\n"},
      {"A==1 B=x=y", "", "A==1\nB=x=y\n"},
      {"words without pairs", "", ""},
      {"=1", "NAME COULD NOT BE DETERMINED IN =1", ""},
      {"A=1 =2 C=3", "NAME COULD NOT BE DETERMINED IN  =2 C=3", "A=1\n"},
      {"A=x\"y\"", "Double-quote in the middle of a value in A=x\"y\"", ""},
      {"A=1 B=2\" C=3", "Double-quote in the middle of a value in  B=2\" C=3", "A=1\n"},
      {"a=1 A=2", "Duplicate name: A", "A=1\n"},
  };
  for (const ParseCase& c : cases) {
    ExpectParse(c);
  }
}

// The EMPTY pair is dropped on the first parse. The quoted value survives line notation because
// lines are split only at the first '=': "NAME=a b = c" gives the name NAME and the value "a b =
// c".
TEST(NameValueStore, TextRoundTrip) {
  CNameValueStore store;
  ASSERT_EQ(store.ParseText("PORT=COM3 NAME=\"a b = c\" EMPTY=\"\" X=1"), "");
  CNameValueStore reread;
  ASSERT_EQ(reread.ParseText(store.ToText()), "");
  EXPECT_EQ(reread.ToText(), store.ToText());
}

}  // namespace
