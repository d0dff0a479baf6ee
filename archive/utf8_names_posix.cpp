/*
 * Switches the calling thread to a UTF-8 character locale and later restores the previous one; if
 * that locale cannot be created, both steps do nothing.
 */
#include <locale.h>

#include "archive/utf8_names.hpp"

namespace orvelo::archive {

Utf8Names::Utf8Names() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return;
  own_ = utf8;
  saved_ = uselocale(utf8);
}

Utf8Names::~Utf8Names() {
  if (own_ == nullptr) return;
  // The thread must stop using the locale before it is freed.
  uselocale(static_cast<locale_t>(saved_));
  freelocale(static_cast<locale_t>(own_));
}

}  // namespace orvelo::archive
