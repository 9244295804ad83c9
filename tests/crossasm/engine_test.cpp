// The engine as every family sees it, driven through the 68HC11's table: the
// listing and the messages against golden files, the S-record layout, the
// passes, the source syntax, the pseudo-ops, OPT, and bad input.
#include <gtest/gtest.h>

#include <string>

#include "crossasm/hc11.h"
#include "tests/crossasm/harness.h"
#include "tests/support/scratch.h"

namespace {

using crossasm::Hc11Family;
using crossasm::Options;
using crossasm_test::Assembled;
using crossasm_test::AssembleSource;
using crossasm_test::BytesAt;

std::string Golden(const std::string& name) {
  return ReadHostFile(std::string(KORVANEL_SOURCE_DIR) + "/tests/crossasm/golden/" + name);
}

Options AllTables() {
  Options options;
  options.Listing = options.Cycles = options.SymbolTable = options.CrossReference = true;
  return options;
}

// Each S1 record's length and checksum agree with its bytes.
void ExpectSoundRecords(const std::string& records) {
  size_t at = 0;
  while (at < records.size()) {
    size_t end = records.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "record without CR LF";
    std::string record = records.substr(at, end - at);
    at = end + 2;
    ASSERT_GE(record.size(), 10u);
    int length = crossasm_test::HexByte(record, 2);
    ASSERT_EQ(record.size(), 4u + 2u * length) << record;
    int sum = 0;
    for (int i = 0; i < length + 1; ++i) sum += crossasm_test::HexByte(record, 2 + 2 * i);
    EXPECT_EQ(sum & 0xFF, 0xFF) << record;
  }
}

TEST(Engine, MonitorListingTablesAndRecordsMatchTheGoldenFiles) {
  Assembled assembled = AssembleSource(Hc11Family(), Golden("monitor.asm"), AllTables());
  EXPECT_EQ(assembled.Errors, 0);
  EXPECT_EQ(assembled.Output, Golden("monitor.lst"));
  EXPECT_EQ(assembled.Records, Golden("monitor.s19"));
  ExpectSoundRecords(assembled.Records);
}

TEST(Engine, PassTwoMessagesStandBeforeTheirLinesAndNoRecords) {
  Options options;
  options.Listing = true;
  Assembled assembled = AssembleSource(Hc11Family(), Golden("errors.asm"), options);
  EXPECT_EQ(assembled.Output, Golden("errors.lst"));
  EXPECT_EQ(assembled.Errors, 3);  // the three warnings do not count
  EXPECT_EQ(assembled.Records, "");
}

TEST(Engine, PassOneErrorCancelsPassTwo) {
  Options options;
  options.Listing = options.SymbolTable = true;
  Assembled assembled = AssembleSource(
      Hc11Family(),
      " nop\n frobnicate\n ldaa undefined\nx equ 1\nx equ 2\n123 nop\n equ 3\nx frob\ny frob\ny nop\n",
      options);
  // A label before an unknown mnemonic is not defined: neither x nor y is redefined there.
  EXPECT_EQ(assembled.Output,
            "2: Unrecognized Mnemonic\n5: Symbol Redefined\n6: Illegal Symbol Name\n"
            "7: EQU requires label\n8: Unrecognized Mnemonic\n9: Unrecognized Mnemonic\n");
  EXPECT_EQ(assembled.Errors, 6);
  EXPECT_EQ(assembled.Records, "");
}

TEST(Engine, PassOneWarningsStandBesideTheErrorsThatCancelPassTwo) {
  Assembled failed = AssembleSource(Hc11Family(), " org $2000\n fcb 300\ndup nop\ndup nop\n end\n", Options{});
  EXPECT_EQ(failed.Output, "2: Warning --- Value truncated\n4: Symbol Redefined\n");
  EXPECT_EQ(failed.Errors, 1);
  Options listed;
  listed.Listing = true;
  Assembled clean = AssembleSource(Hc11Family(), " org $2000\n fcb 300\n", listed);
  EXPECT_EQ(clean.Output,
            "0001 2000                     org $2000\n"
            "2: Warning --- Value truncated\n"
            "0002 2000 2c                  fcb 300\n");
}

TEST(Engine, SRecordLayout) {
  struct Case {
    std::string_view Source;
    std::string_view Records;
  };
  const Case cases[] = {
      // 32 data bytes a record; a gap of RMB ends one and loads nothing.
      {" org $100\n fill $AA,40\n rmb 4\n fcb 1,2\n",
       "S1230100AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA9B\r\n"
       "S10B0120AAAAAAAAAAAAAAAA83\r\n"
       "S105012C0102CA\r\n"
       "S9030000FC\r\n"},
      // An ORG starts a new record even where the addresses follow on.
      {" org $100\n nop\n org $101\n nop\n", "S104010001F9\r\nS104010101F8\r\nS9030000FC\r\n"},
      // ZMB, BSZ and FILL load their bytes; nothing at all gives S9 alone.
      {" org $10\n zmb 2\n bsz 1\n fill 7,1\n", "S107001000000007E1\r\nS9030000FC\r\n"},
      {"* nothing\n", "S9030000FC\r\n"},
      {" org $FFFE\n fdb $E000\n", "S105FFFEE0001D\r\nS9030000FC\r\n"},
  };
  for (const Case& test : cases) {
    Assembled assembled = AssembleSource(Hc11Family(), test.Source);
    EXPECT_EQ(assembled.Errors, 0) << test.Source << assembled.Output;
    EXPECT_EQ(assembled.Records, test.Records) << test.Source;
    ExpectSoundRecords(assembled.Records);
  }
}

TEST(Engine, LineEndsAndTheDosEndOfFileByte) {
  const std::string lf = "start ldaa #1\n bra start\n* note \xE9t\xE9 \x82\x8A\n";
  std::string crlf, cr;
  for (char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
  }
  Options options;
  options.Listing = true;
  Assembled want = AssembleSource(Hc11Family(), lf, options);
  ASSERT_EQ(want.Errors, 0);
  for (const std::string& source : {crlf, cr, crlf + "\x1A", lf + "\x1A garbage \x01\n nop\n"}) {
    Assembled assembled = AssembleSource(Hc11Family(), source, options);
    EXPECT_EQ(assembled.Errors, 0) << assembled.Output;
    EXPECT_EQ(assembled.Records, want.Records);
    EXPECT_EQ(assembled.Output, want.Output);
  }
  EXPECT_EQ(want.Output.find('\r'), std::string::npos);
}

TEST(Engine, SourceSyntax) {
  struct Case {
    std::string_view Source;
    std::vector<uint8_t> Bytes;  // at $1000
  };
  const Case cases[] = {
      // Labels with or without ':', alone on their line (EQU *), case-sensitive.
      {" org $1000\nhere:\n ldx #here\nHere nop\n ldx #Here\n",
       {0xCE, 0x10, 0x00, 0x01, 0xCE, 0x10, 0x03}},
      // The label runs to the first blank, less one ':': "a:nop" is a label only,
      // "b::" is "b:", and a ':' alone is no label.
      {" org $1000\na:nop\n:\nb:: inca\n: incb\n", {0x4C, 0x5C}},
      // Mnemonics and pseudo-ops in any case; comments of every kind; tabs.
      {"; semicolon comment\n* star comment\n\n\tORG\t$1000\t; org\n\tLdAa\t#1\tload\n ; indented\n"
       " FcB 2 trailing words\n",
       {0x86, 0x01, 0x02}},
      // Code page 437 and Latin-1 bytes in comments.
      {" org $1000\n nop \x82\x8A\xE9\n* \xC9\xCD\xBB\n", {0x01}},
      // Names longer than fifteen characters are whole, and may hold . _ $ and digits.
      {" org $1000\na_very_long_label_name nop\n ldx #a_very_long_label_name\n.x$1 fcb .x$1&$FF\n",
       {0x01, 0xCE, 0x10, 0x00, 0x04}},
      // FCC with any delimiter; FCB of characters; FDB of the location counter.
      {" org $1000\n fcc /a b/\n fcc 'x'\n fcb 'A,'z\n fdb *\n",
       {0x61, 0x20, 0x62, 0x78, 0x41, 0x7A, 0x10, 0x06}},
      // An FCC with no operand gives no bytes (and a warning).
      {" org $1000\n fcc\n nop\n", {0x01}},
      // ORG, RMB and FILL take expressions of symbols defined before them (left to
      // right: ($07F8+8)*2 is $1000).
      {"BASE equ $07F8\nSIZE equ 8\n org BASE+SIZE*2\n rmb SIZE-8\n fill SIZE,SIZE/4\n fill 9, 1\n",
       {0x08, 0x08, 0x09}},
      // END, SPC, TTL, NAM and PAGE are taken and ignored.
      {" org $1000\n ttl title\n nam name\n spc\n page\n nop\n end\n", {0x01}},
  };
  for (const Case& test : cases) {
    Assembled assembled = AssembleSource(Hc11Family(), test.Source);
    EXPECT_EQ(assembled.Errors, 0) << test.Source << assembled.Output;
    EXPECT_EQ(BytesAt(assembled, 0x1000), test.Bytes) << test.Source;
  }
}

TEST(Engine, ExpressionsLeftToRight) {
  struct Case {
    std::string_view Expression;
    int Word;
    std::string_view Warning = "";  // where a term is missing and taken as 0
  };
  const Case cases[] = {
      {"2+3*4", 20},       {"10-3-2", 5},      {"7/2", 3},        {"7%4", 3},
      {"$f0&$3c|1^3", 0x32}, {"-1", 0xFFFF},   {"-2*3", 0xFFFA},  {"$FFFF+2", 1},
      {"@17", 15},         {"%1010", 10},      {"'A+1", 0x42},    {"*+2", 0x1002},
      {"**2", 0x2000},     {"$1234", 0x1234},  {"v*2", 0x14},     {"-v", 0xFFF6},
      // A sign binds to one term; a second sign is an operator after an empty term.
      {"--16", 0xFFF0, "Illegal Operand"},   {"---16", 0x10, "Illegal Operand"},
      {"5--3", 8},                           {"2*-3", 0xFFFA},
      {"", 0, "Operand Required"},           {"5+", 5, "Operand Required"},
      {"**", 0, "Operand Required"},         {"$", 0, "Operand Required"},
      {"(5)", 0, "Illegal Operand"},         {"+5", 5, "Illegal Operand"},
      {"-", 0, "Operand Required"},          {"$g", 0, "Illegal Operand"},
  };
  for (const Case& test : cases) {
    std::string source = "v equ 10\n org $1000\n fdb " + std::string(test.Expression) + "\n";
    Assembled assembled = AssembleSource(Hc11Family(), source);
    EXPECT_EQ(assembled.Errors, 0) << test.Expression << assembled.Output;
    EXPECT_EQ(assembled.Output,
              test.Warning.empty() ? "" : "3: Warning --- " + std::string(test.Warning) + "\n")
        << test.Expression;
    EXPECT_EQ(BytesAt(assembled, 0x1000),
              (std::vector<uint8_t>{static_cast<uint8_t>(test.Word >> 8),
                                    static_cast<uint8_t>(test.Word)}))
        << test.Expression;
  }
}

TEST(Engine, FcbWarnsOfValuesAboveAByteOnly) {
  struct Case {
    std::string_view Value;
    uint8_t Byte;
    bool Warned;
  };
  const Case cases[] = {
      {"255", 0xFF, false},  {"256", 0x00, true},   {"$12345", 0x45, true},
      {"-1", 0xFF, false},   {"-257", 0xFF, false}, {"-100000", 0x60, false},
  };
  for (const Case& test : cases) {
    Assembled assembled = AssembleSource(Hc11Family(), " org $1000\n fcb " + std::string(test.Value) + "\n");
    EXPECT_EQ(BytesAt(assembled, 0x1000), std::vector<uint8_t>{test.Byte}) << test.Value;
    EXPECT_EQ(assembled.Output, test.Warned ? "2: Warning --- Value truncated\n" : "") << test.Value;
  }
}

TEST(Engine, EachUseCountsAsTheFreewareCountsIt) {
  // An undefined branch target is also out of range; a name used twice on a
  // line is referenced twice.
  Options options;
  options.CrossReference = true;
  Assembled assembled =
      AssembleSource(Hc11Family(), " org $1000\n bra nowhere\nv fdb v-v\n", options);
  EXPECT_EQ(assembled.Output,
            "2: symbol Undefined on pass 2\n2: Branch out of Range\n"
            "\fv          1002 *0003 0003 0003 \n");
  EXPECT_EQ(assembled.Errors, 2);

  // An OPT cre on the last line still lists every use before it.
  assembled = AssembleSource(Hc11Family(), " org $1000\nv bra v\n jmp v\n opt cre\n", Options{});
  EXPECT_EQ(assembled.Output, "\fv          1000 *0002 0002 0003 \n");

  // An undefined name counts as 0 and the rest of the expression stands.
  options.CrossReference = false;
  options.Listing = true;
  assembled = AssembleSource(Hc11Family(), " org $1000\nv ldx #v+nowhere+1\n", options);
  EXPECT_NE(assembled.Output.find("2: symbol Undefined on pass 2\n0002 1000 ce 10 01"),
            std::string::npos)
      << assembled.Output;
}

// Where the freeware passes over a '#', '<' or '>' in a plain expression,
// the bytes are the same, with a warning each.
TEST(Engine, SizeOperatorsAndHashInPlainExpressions) {
  Options options;
  options.Listing = true;
  Assembled assembled = AssembleSource(
      Hc11Family(), "v equ >$1234\n org <$1000\n fcb #5,<6\n fdb >v\n ldaa #>v\n", options);
  EXPECT_EQ(assembled.Errors, 0);
  EXPECT_EQ(BytesAt(assembled, 0x1000), (std::vector<uint8_t>{0x05, 0x06, 0x12, 0x34, 0x86, 0x34}));
  EXPECT_EQ(assembled.Output,
            "1: Warning --- '>' ignored\n"
            "0001 1234                    v equ >$1234\n"
            "2: Warning --- '<' ignored\n"
            "0002 1000                     org <$1000\n"
            "3: Warning --- '#' ignored\n"
            "3: Warning --- '<' ignored\n"
            "0003 1000 05 06               fcb #5,<6\n"
            "4: Warning --- '>' ignored\n"
            "0004 1002 12 34               fdb >v\n"
            "5: Warning --- '>' ignored\n"
            "0005 1004 86 34               ldaa #>v\n");
}

TEST(Engine, ForwardEquateIsAPhasingErrorAsDocumented) {
  Assembled assembled = AssembleSource(Hc11Family(), "fwd equ later\nlater equ 5\n ldaa fwd\n");
  EXPECT_EQ(assembled.Output, "1: Phasing Error\n");
  EXPECT_EQ(assembled.Errors, 1);
}

TEST(Engine, OptionsAndOpt) {
  const std::string program = "v equ 1\n nop\n ldaa #v\n";
  struct Case {
    std::string_view Prefix;   // OPT lines before the program
    Options Given;
    bool Listed, Cycles, Table, CrossReference;
  };
  Options listing;
  listing.Listing = true;
  Options cycles = listing;
  cycles.Cycles = true;
  Options tables;
  tables.SymbolTable = tables.CrossReference = true;
  const Case cases[] = {
      {"", {}, false, false, false, false},
      {"", listing, true, false, false, false},
      {"", cycles, true, true, false, false},
      {"", tables, false, false, true, true},
      {" opt l\n", {}, true, false, false, false},
      {" opt l,c\n", {}, true, false, false, false},   // one option a line; the rest is a comment
      {" opt c*l\n", cycles, true, true, false, false},
      {" OPT S\n opt cre\n", {}, false, false, true, true},
      {" opt nol\n", cycles, false, false, false, false},
      {" opt noc\n", cycles, true, false, false, false},
  };
  for (const Case& test : cases) {
    Assembled assembled =
        AssembleSource(Hc11Family(), std::string(test.Prefix) + program, test.Given);
    SCOPED_TRACE(std::string(test.Prefix) + (test.Given.Listing ? "l " : "") +
                 (test.Given.Cycles ? "c " : ""));
    EXPECT_EQ(assembled.Errors, 0) << assembled.Output;
    EXPECT_EQ(assembled.Output.find("ldaa #v") != std::string::npos, test.Listed);
    EXPECT_EQ(assembled.Output.find("[ 2 ]") != std::string::npos, test.Cycles);
    EXPECT_EQ(assembled.Output.find("\fv          0001\n") != std::string::npos, test.Table);
    EXPECT_EQ(assembled.Output.find("v          0001 *") != std::string::npos,
              test.CrossReference);
  }
  // OPT nol hides the lines after it; OPT l shows them again. Pass two starts
  // with the options as pass one left them.
  Assembled partial = AssembleSource(Hc11Family(), " nop\n opt nol\n inca\n opt l\n incb\n", listing);
  EXPECT_EQ(partial.Output,
            "0001 0000 01                  nop\n"
            "0004                          opt l\n"
            "0005 0002 5c                  incb\n");
  partial = AssembleSource(Hc11Family(), " nop\n opt l\n opt c\n", {});
  EXPECT_EQ(partial.Output,
            "0001 0000 01                 [ 2 ]  nop\n"
            "0002                                opt l\n"
            "0003                                opt c\n");
  partial = AssembleSource(Hc11Family(), " nop\n opt nol\n", listing);
  EXPECT_EQ(partial.Output, "");
}

TEST(Engine, LongLinesListSixBytesALineUpToSixtyFour) {
  Options options;
  options.Listing = true;
  Assembled assembled =
      AssembleSource(Hc11Family(), " fcc /" + std::string(70, 'a') + "/\n nop\n", options);
  EXPECT_EQ(assembled.Errors, 0);
  std::string continuation = "     61 61 61 61 61 61\n";
  size_t first = assembled.Output.find('\n') + 1;
  std::string rest = assembled.Output.substr(first);
  std::string want;
  for (int i = 0; i < 9; ++i) want += continuation;
  want += "     61 61 61 61\n0002 0046 01                  nop\n";
  EXPECT_EQ(rest, want);
  EXPECT_EQ(assembled.Bytes.size(), 71u);
}

// Bad input: a message and a bounded run, never a crash or a hang.
TEST(Engine, BadInputGivesMessages) {
  struct Case {
    std::string Source;
    std::string_view Message;  // the first message
  };
  std::string nul_line = " ldaa #1";
  nul_line += '\0';
  nul_line += "x\n nop\0\n";
  const Case cases[] = {
      {std::string("\x01\x02\xFF\xFE binary\n\x7F\n", 15), "1: Illegal Symbol Name"},
      {std::string(" nop\n n\0p\n", 10), "2: Unrecognized Mnemonic"},
      {"a equ b\nb equ c\nc equ a\n", "1: symbol Undefined on pass 2"},
      {" org $12345\n", "1: Address past $FFFF"},
      {" org $FFFF\n fcb 1,2,3\n", "2: Address past $FFFF"},
      {" org $FFF0\n rmb $20\n", "2: Address past $FFFF"},
      {" ldaa #1/0\n", "1: Division by Zero"},
      {" ldx #5%0\n", "1: Division by Zero"},
      {" fcc /unterminated\n", "1: Missing Delimiter"},
      {" opt bogus\n", "1: Unrecognized OPT"},
      {" fill 1\n", "1: Bad fill"},
      {" org $100\n bra -2147483648\n", "2: Branch out of Range"},
      {" ldaa (5),x\n", "1: Syntax"},  // as11's: a comma the offset stops short of
      {" inc ',\n", "1: Syntax"},
      {"1a nop\n", "1: Illegal Symbol Name"},
  };
  for (const Case& test : cases) {
    Assembled assembled = AssembleSource(Hc11Family(), test.Source);
    EXPECT_GE(assembled.Errors, 1) << test.Source;
    EXPECT_EQ(assembled.Output.substr(0, assembled.Output.find('\n')), test.Message)
        << test.Source;
    EXPECT_EQ(assembled.Records, "");
  }
}

TEST(Engine, HugeSourcesRunToTheEnd) {
  // A line of a megabyte, a hundred thousand lines, ten thousand errors.
  std::string long_line = " fcc /" + std::string(1 << 20, 'x') + "/\n";
  Assembled assembled = AssembleSource(Hc11Family(), " org 0\n" + long_line);
  EXPECT_EQ(assembled.Output, "2: Address past $FFFF\n");

  // A million signs are read in a loop, not recursed into: an even count is -1.
  assembled = AssembleSource(Hc11Family(), " fdb " + std::string(1 << 20, '-') + "1\n");
  EXPECT_EQ(assembled.Errors, 0);
  EXPECT_EQ(assembled.Bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
  assembled = AssembleSource(Hc11Family(), " fdb " + std::string(1 << 20, '#') + "1\n");
  EXPECT_EQ(assembled.Bytes, (std::vector<uint8_t>{0x00, 0x01}));

  std::string many;
  for (int i = 0; i < 100000; ++i) many += i % 2 ? " inca\n" : " rmb 0\n";
  assembled = AssembleSource(Hc11Family(), many);
  EXPECT_EQ(assembled.Errors, 0);
  EXPECT_EQ(assembled.Bytes.size(), 50000u);

  std::string errors;
  for (int i = 0; i < 10000; ++i) errors += " bogus\n";
  assembled = AssembleSource(Hc11Family(), errors);
  EXPECT_EQ(assembled.Errors, 10000);
  EXPECT_EQ(assembled.Output.substr(assembled.Output.size() - 29), "10000: Unrecognized Mnemonic\n");
}

}  // namespace
