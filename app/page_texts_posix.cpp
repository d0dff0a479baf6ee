#include "app/page_texts.hpp"

namespace orvelo::app {

// Here passwords are sealed with a random key in a file only this user can read.
const std::vector<std::pair<std::string_view, std::string_view>>& platformTexts() {
  static const std::vector<std::pair<std::string_view, std::string_view>> texts = {
      {"La contraseña se guarda cifrada con tu usuario de Windows; solo funciona en esta "
       "computadora.",
       "La contraseña se guarda cifrada con una llave que solo tu usuario puede leer "
       "(~/.local/share/Tandril/clave); no se puede usar en otra computadora ni con otro "
       "usuario."},
      {"las contraseñas, cifradas con tu usuario de Windows.",
       "las contraseñas, cifradas con una llave que solo tu usuario puede leer."},
      {"Ej. C:\\Clientes\\cartera.xlsx", "Ej. /home/tu-usuario/Clientes/cartera.xlsx"},
  };
  return texts;
}

}  // namespace orvelo::app
