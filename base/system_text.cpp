/*
 * Maps errno values to short Spanish phrases and words the calling thread's current errno.
 * errnoText is a pure lookup that answers with an empty string for a value it does not list.
 * errnoNow goes the longer way round, through systemErrorText, which on POSIX asks errnoText
 * first, then its own table, and at last falls back to the number.
 */
#include "base/system_text.hpp"

#include <cerrno>
#include <system_error>

namespace orvelo::base {

// Only the values every C library names (std::errc): the others are added per platform.
std::string errnoText(int value) {
  // std::errc is a scoped enum over int, so casting any int is well defined; a value outside its
  // list, 0 included, simply lands in default.
  switch (static_cast<std::errc>(value)) {
    case std::errc::operation_not_permitted:
      return "el sistema no permite esta operación";
    case std::errc::permission_denied:
      return "permiso denegado";
    case std::errc::read_only_file_system:
      return "el disco es de solo lectura";
    case std::errc::no_space_on_device:
      return "no queda espacio en el disco";
    case std::errc::filename_too_long:
      return "el nombre es demasiado largo";
    case std::errc::io_error:
      return "error de lectura o escritura en el disco";
    case std::errc::no_such_file_or_directory:
      return "no existe";
    case std::errc::not_a_directory:
      return "no es una carpeta";
    case std::errc::is_a_directory:
      return "es una carpeta";
    case std::errc::file_exists:
      return "ya existe";
    case std::errc::directory_not_empty:
      return "la carpeta no está vacía";
    case std::errc::too_many_symbolic_link_levels:
      return "demasiados enlaces simbólicos";
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
      return "demasiados archivos abiertos";
    case std::errc::device_or_resource_busy:
    case std::errc::text_file_busy:
      return "el archivo está en uso";
    // EAGAIN and EWOULDBLOCK are the same number on Linux, so a second label for
    // operation_would_block would not compile there.
    case std::errc::resource_unavailable_try_again:
      return "el recurso no está disponible por ahora";
    case std::errc::cross_device_link:
      return "no se puede mover entre discos distintos";
    case std::errc::file_too_large:
      return "el archivo es demasiado grande";
    case std::errc::not_enough_memory:
      return "no hay memoria suficiente";
    case std::errc::invalid_argument:
      return "argumento no válido";
    case std::errc::no_such_device:
    case std::errc::no_such_device_or_address:
      return "el dispositivo no está disponible";
    case std::errc::bad_file_descriptor:
      return "el archivo ya no está abierto";
    case std::errc::interrupted:
      return "la operación se interrumpió";
    case std::errc::too_many_links:
      return "demasiados enlaces al archivo";
    case std::errc::no_lock_available:
      return "no se pudo bloquear el archivo";
    case std::errc::function_not_supported:
    // On Linux operation_not_supported has this same value, so it is covered without a label of
    // its own.
    case std::errc::not_supported:
      return "el sistema de archivos no admite esta operación";
    case std::errc::timed_out:
      return "se agotó el tiempo de espera";
    case std::errc::connection_refused:
      return "se rechazó la conexión";
    case std::errc::broken_pipe:
      return "se cortó la comunicación con otro programa";
    case std::errc::operation_canceled:
      return "la operación se canceló";
    case std::errc::invalid_seek:
      return "no se puede avanzar en este archivo";
    default:
      // Empty means "no text here", not "no error": the POSIX systemErrorText tests for it before
      // trying its next source, so a generic phrase in this place would hide the more exact ones.
      return "";
  }
}

// Call it straight after the failed call, since any library call in between may overwrite errno.
std::string errnoNow() { return systemErrorText(std::error_code(errno, std::generic_category())); }

}  // namespace orvelo::base
