/*
 * Feeds ParseModel small model files as text and checks what Model makes of them: the tree of
 * variables by functional constraint, the two lookups Find and FindByReference, the data set
 * members, and the line number in the error for a broken file.
 */
#include "quorin/iec61850/model.hpp"

#include <gmock/gmock.h>

namespace quorin::iec61850 {
namespace {

TEST(ModelFile, GivesTheMmsFormOfEveryElement) {
  // Lines end in \r\n, \r or \n. The data set names a member in B, which comes later in the text,
  // so members can be resolved only after the whole has been read. Both attributes v are kept, as
  // their constraints differ.
  Model model = ParseModel(
      "MODEL(IED){\r\nLD(A){\rLN(LLN0){\n\n"
      "DS(Set){\nDE(B/X1$MX$Har$har 1 mag$f);\nDE(LLN0$SE$Set);\n}\n"
      "SG(1 5)\nLC(log - - 19 0 1 1);\nLOG(log);\nGC(g id Set 1 0 -1 -1 ){\nPA(4 1 4096 010ccd010001);\n}\n"
      "SMVC(s id Set 1 0 80 0 0);\nRC(r - 0 Set 3 91 239 50 0);\n"
      "DO(Set 0){\n  DA(d 0 20 5 0 0)=\"a (b) = {\";\nDA(v 0 3 7 0 0)=-5;\nDA(v 0 3 6 0 0)=7;\nDA(f 0 10 4 0 "
      "0)=1.0E-1;\n"
      "DA(t 0 22 0 0 0)=1001;\nDA(o 0 32 4 0 0)=3;\nDA(q 0 23 0 0 0)=ignored;\nDA(p 0 29 4 0 0);\n}\n}\n}\n"
      "LD(B Named){\nLN(X1){\nDO(Har 0){\nDO(har 2){\nDA(mag 0 27 1 1 0){\nDA(f 0 10 1 0 0);\n}\n}\n}\n}\n}\n}\n",
      Edition::k2);

  std::string constraints;
  for (const Variable& constraint : model.Find({"IEDA", "LLN0"})->children) constraints += constraint.name + " ";
  EXPECT_EQ(constraints, "ST CF DC SG RP SE ");
  // The numbers of the report control turn into bit strings shifted by one place, the first bit
  // staying 0: 239 has bits 0 to 3 and 5 to 7, giving 0111101110. A - for the report id gives the
  // block's own reference.
  const std::pair<const char*, const char*> kValues[] = {{"DC$Set$d", "a (b) = {"},
                                                         {"SE$Set$v", "-5"},
                                                         {"SG$Set$v", "7"},
                                                         {"CF$Set$f", "0.100000"},
                                                         {"ST$Set$t", "1001ms"},
                                                         {"CF$Set$o", "000011"},
                                                         {"CF$Set$p$VID", "0"},
                                                         {"RP$r$TrgOps", "011011"},
                                                         {"RP$r$OptFlds", "0111101110"},
                                                         {"RP$r$ConfRev", "3"},
                                                         {"RP$r$RptID", "IEDA/LLN0$RP$r"}};
  for (const auto& [item, text] : kValues) {
    EXPECT_EQ(model.Find({"IEDA", std::string("LLN0$") + item})->value.ToString(), text);
  }

  const DataSet& data_set = model.data_sets.at(0);
  EXPECT_EQ(MemberReference(data_set.members[0]), "Named/X1.Har.har(1).mag.f[MX]");
  EXPECT_EQ(data_set.variables[0], model.Find({"Named", "X1$MX$Har$har"})->children[1].Find("mag$f"));
  // The line of f has 0 for its trigger; the nonzero value comes from mag above it.
  EXPECT_NE(data_set.variables[0]->triggers, 0);
  EXPECT_EQ(MemberReference(data_set.members[1]), "IEDA/LLN0.Set[SE]");
}

// A node with many data objects, named out of order, one name twice and one name the start of others.
TEST(ModelFile, FindsEachOfManyDataObjectsAndOnlyThose) {
  std::string objects;
  std::vector<int> numbers;
  // 7919 and 300 have no common factor, so each number from 0 to 299 comes once, but out of order:
  // 0, 119, 238, 57.
  for (int n = 0; n < 300; ++n) numbers.push_back((n * 7919) % 300);
  for (const int n : numbers)
    objects += "DO(D" + std::to_string(n) + " 0){\nDA(v 0 3 1 0 0)=" + std::to_string(n) + ";\n}\n";
  // The second D5 must not hide the first, and D must not be taken for the start of another name.
  objects += "DO(D5 0){\nDA(v 0 3 1 0 0)=-1;\n}\nDO(D 0){\nDA(v 0 3 1 0 0)=-2;\n}\n";
  Model model =
      ParseModel("MODEL(IED){\nLD(A){\nLN(LLN0){\nDS(Set){\nDE(N$MX$D299$v);\nDE(N$MX$D5$v);\n}\n}\nLN(N){\n" +
                     objects + "}\n}\n}\n",
                 Edition::k2);

  for (int n = 0; n < 300; ++n) {
    const Variable* found = model.Find({"IEDA", "N$MX$D" + std::to_string(n) + "$v"});
    ASSERT_NE(found, nullptr) << n;
    EXPECT_EQ(found->value.ToString(), std::to_string(n));
    EXPECT_EQ(model.FindByReference("IEDA/N.D" + std::to_string(n)), found->parent);
  }
  EXPECT_EQ(model.Find({"IEDA", "N$MX$D"})->children.at(0).value.ToString(), "-2");
  // An unknown object, an unknown attribute, an empty name, a wrong case, a path below a leaf and
  // a wrong constraint.
  for (const char* missing : {"N$MX$D300", "N$MX$D1$w", "N$MX$", "N$MX$d1", "N$MX$D1$v$x", "N$ST$D1"}) {
    EXPECT_EQ(model.Find({"IEDA", missing}), nullptr) << missing;
  }
  const DataSet& data_set = model.data_sets.at(0);
  EXPECT_EQ(data_set.variables.at(0)->value.ToString(), "299");
  EXPECT_EQ(data_set.variables.at(1)->value.ToString(), "5");  // the first of the two
}

TEST(ModelFile, FaultsNameTheirLine) {
  const std::pair<const char*, const char*> kCases[] = {
      {"XX(a);", "line 4: unexpected element"},
      {"DA(a 0 0 0 0 0);", "line 4: unexpected element"},
      {"SG(1 1)", "line 4: unexpected element"},
      {"DO(a){\n}", "line 4: missing field"},
      {"DO(a 0){\nDA(b 0 33 0 0 0);\n}", "line 5: unknown attribute type"},
      {"DO(a 0){\nDA(b 0 0 15 0 0);\n}", "line 5: invalid functional constraint"},
      {"DO(a 0){\nDA(b 0 3 0 0 0)=1x;\n}", "line 5: invalid number"},
      {"DO(a 4000){\nDA(b 4000 3 0 0 0);\n}", "line 4: the model is too large"},
      {"DS(s){\nDE(N$ST$a);\n}", "line 5: unknown data set member"},
      {"RC(r - 0 s 1 0 0 0 0);", "line 4: unknown data set"},
      {"DO(a 0){", "line 1: block is not closed"},
      {"}", "line 7: text after the end"},
  };
  for (const auto& [lines, message] : kCases) {
    const std::string text = "MODEL{\nLD(D){\nLN(N){\n" + std::string(lines) + "\n}\n}\n}\n";
    EXPECT_THAT([&] { ParseModel(text, Edition::k2); },
                testing::ThrowsMessage<DecodeError>(testing::StartsWith(message)));
  }
}

}  // namespace
}  // namespace quorin::iec61850
