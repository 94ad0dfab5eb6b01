#include "worked_example.h"

#include "loc_builder.h"

namespace loc_test {

// A LOC file with something of each kind: an empty text, a negative id, text that needs
// entity references, a sub-directory with two-byte texts (of which only the first byte of
// each pair is kept, "€" included) and an empty sub-directory. 188 bytes.
std::string worked_example() {
  loc_bytes b;
  b.raw("OLTX").byte(1).zeros(15);
  b.i32(2).i32(0x3C);                                 // 0x14: two sub-directories, codes table at 0x3C + 16
  b.raw("MENU").zeros(12).i32(0x80).zeros(4);         // 0x1C
  b.raw("HUD").byte(0).zeros(12).i32(0xB4).zeros(4);  // 0x34
  b.i32(3).zeros(4);                                  // 0x4C: the codes table
  b.i32(10).i32(0x20).i32(11).i32(0x25).i32(-2).i32(0x21);
  b.text("");                // 0x6C
  b.text("Neg");             // 0x6D
  b.text("Fish & <Chips>");  // 0x71
  b.i32(2).zeros(4);         // 0x80: MENU
  b.i32(100).i32(0x18).i32(101).i32(0x22);
  b.wide_text("It's");  // 0x98
  // 0xA2: "Café 5€" as two-byte characters; "€" is 20AC.
  for (uint8_t c : {0x43, 0, 0x61, 0, 0x66, 0, 0xE9, 0, 0x20, 0, 0x35, 0, 0xAC, 0x20, 0, 0}) b.byte(c);
  b.zeros(2);
  b.i32(0).zeros(4);  // 0xB4: HUD
  return b.str();
}

extern const std::string worked_example_xml =
    "<xml game=\"Vesk\">\r\n"
    "\t<sub id=\"codes\">\r\n"
    "\t\t<string id=\"10\"/>\r\n"
    "\t\t<string id=\"11\">Fish &amp; &lt;Chips&gt;</string>\r\n"
    "\t\t<string id=\"-2\">Neg</string>\r\n"
    "\t</sub>\r\n"
    "\t<sub id=\"MENU\">\r\n"
    "\t\t<string id=\"100\">It&apos;s</string>\r\n"
    "\t\t<string id=\"101\">Caf\xE9 5\xAC</string>\r\n"
    "\t</sub>\r\n"
    "\t<sub id=\"HUD\"> </sub>\r\n"
    "</xml>\r\n"
    "\r\n";

}  // namespace loc_test
