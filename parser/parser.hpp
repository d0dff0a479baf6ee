// The oficio parser: from the OCR text of one letter to its extract records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvelo::parser {

// One person or entity named by a letter. Empty texts mean "not found".
struct Record {
  std::string FechaOficio;  // DD/MM/YYYY
  std::string Nombre;
  std::string Alias;  // several joined with "; "
  std::string RFC;
  std::string CURP;
  std::string FechaNac;  // DD/MM/YYYY
  std::string Accion;    // "Agregar", "Quitar" or empty
  std::string Detalle;
  std::string Oficio;
  std::string Acuerdo;
  std::string Revisar;  // notes joined with "; "

  friend bool operator==(const Record&, const Record&) = default;
};

// The records of one letter's text (the OCR text format: CR LF lines, a "=====PAGE====="
// line after every page), in letter order; never empty, whatever the bytes. hints: only
// the first is used, the document's name as the notice lists it ("Documento" of the
// download row), which helps complete the letter number.
std::vector<Record> ParseOficio(std::string_view text, const std::vector<std::string>& hints = {});

// The accent-free upper-case comparison form of a text.
std::string fold(std::string_view s);

// Whether a tax key (12 or 13 characters) or a population key (18) ends in the check
// character its other characters give. Any other length fails.
bool keyCheckPasses(std::string_view key);

// Whether a person's key (13-character RFC or CURP) could be built from the name by the
// keys' rules: the initials and inner letters of the surnames and the given name, in
// either order the letters write a name; true for any other key and for one-word names.
bool keyFitsName(std::string_view key, std::string_view name);

// The name a table row writes in a text (what stands in front of a key on its line),
// without its aliases, list number and identifiers; empty when the text holds no name.
std::string rowName(std::string_view text);

// Whether a text carries a Mexican legal form (S.A., S. de R.L., S.C., A.C. and the like),
// so that the name in it is a company's, whose tax key has 12 characters.
bool namesCompany(std::string_view text);

// What a reader of a letter's text writes right after a key it changed from what the
// recogniser read: a blank and the key as read, between marks no letter prints
// (« ⟦OCR: ABCD8OO1O1XY1⟧»). ParseOficio takes these notes out of the text and flags the
// keys they follow for review, so a cached text keeps what was changed in it.
std::string keyReadAs(std::string_view asRead);

// A line of such a text with every noted key put back as the recogniser read it (the word
// in front of each note replaced by the note's reading): the line before the reader's
// repair, so that a stored text can be repaired again by a changed reader.
std::string keysAsRead(std::string_view line);

}  // namespace orvelo::parser
