#include "app/page_texts.hpp"

namespace orvelo::app {

// Here passwords are sealed with a random key in a file only this user can read, and the
// letters are read by the program's own worker with Tesseract.
const std::vector<std::pair<std::string_view, std::string_view>>& platformTexts() {
  static const std::vector<std::pair<std::string_view, std::string_view>> texts = {
      {"La contraseña se guarda cifrada con tu usuario de Windows; solo funciona en esta "
       "computadora.",
       "La contraseña se guarda cifrada con una llave que solo tu usuario puede leer "
       "(~/.local/share/Tandril/clave); no se puede usar en otra computadora ni con otro "
       "usuario."},
      {"Lee cada PDF con el OCR de Windows.", "Lee cada PDF con el OCR Tesseract (español)."},
      // The worker's time on the development letters (bench/ocr): about a second of processor
      // per page, 0.6 s per page on two cores, 1.3 pages per letter.
      {"Tarda más: aprox. 5–10 segundos por oficio.",
       "Tarda más: en nuestras pruebas, cerca de 1 segundo por oficio en una computadora de dos "
       "núcleos."},
      {"las contraseñas, cifradas con tu usuario de Windows.",
       "las contraseñas, cifradas con una llave que solo tu usuario puede leer."},
      {"Ej. C:\\Clientes\\cartera.xlsx", "Ej. /home/tu-usuario/Clientes/cartera.xlsx"},
  };
  return texts;
}

}  // namespace orvelo::app
