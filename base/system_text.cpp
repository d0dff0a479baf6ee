/*
 * Maps errno values to short Spanish causes through std::errc, whose members equal the errno
 * constants. An empty text tells systemErrorText to word the error another way.
 */
#include "base/system_text.hpp"

#include <system_error>

namespace orvelo::base {

// Takes errno values only: Windows system codes reuse the same numbers with other meanings, as 5
// is an I/O error here but access denied there.
std::string errnoText(int value) {
  switch (static_cast<std::errc>(value)) {
    case std::errc::no_such_file_or_directory:
      return "no existe";
    case std::errc::not_a_directory:
      return "no es una carpeta";
    case std::errc::is_a_directory:
      return "es una carpeta";
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return "permiso denegado";
    case std::errc::no_space_on_device:
      return "no queda espacio en el disco";
    case std::errc::read_only_file_system:
      return "el disco es de solo lectura";
    case std::errc::filename_too_long:
      return "el nombre es demasiado largo";
    case std::errc::file_exists:
      return "ya existe";
    case std::errc::too_many_symbolic_link_levels:
      return "demasiados enlaces simbólicos";
    case std::errc::io_error:
      return "error de lectura o escritura en el disco";
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
      return "demasiados archivos abiertos";
    case std::errc::device_or_resource_busy:
      return "el recurso está ocupado";
    case std::errc::cross_device_link:
      return "no se puede mover entre discos distintos";
    // Empty rather than a general phrase, so that the caller can add the number itself.
    default:
      return "";
  }
}

}  // namespace orvelo::base
