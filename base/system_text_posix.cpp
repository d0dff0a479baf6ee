#include <cerrno>

#include "base/system_text.hpp"

namespace orvelo::base {

std::string systemErrorText(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    switch (ec.value()) {
      case ENOENT:
        return "no existe";
      case ENOTDIR:
        return "no es una carpeta";
      case EISDIR:
        return "es una carpeta";
      case EACCES:
      case EPERM:
        return "permiso denegado";
      case ENOSPC:
        return "no queda espacio en el disco";
      case EDQUOT:
        return "se agotó la cuota de disco";
      case EROFS:
        return "el disco es de solo lectura";
      case ENAMETOOLONG:
        return "el nombre es demasiado largo";
      case EEXIST:
        return "ya existe";
      case ELOOP:
        return "demasiados enlaces simbólicos";
      case EIO:
        return "error de lectura o escritura en el disco";
      case EMFILE:
      case ENFILE:
        return "demasiados archivos abiertos";
      case EBUSY:
        return "el recurso está ocupado";
      case EXDEV:
        return "no se puede mover entre discos distintos";
      default:
        break;
    }
  }
  return "error del sistema " + std::to_string(ec.value()) + " (" + ec.message() + ")";
}

}  // namespace orvelo::base
