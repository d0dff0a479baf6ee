/* musl marks its internal symbols hidden; in a static archive for one program they need not be. */
#define hidden
