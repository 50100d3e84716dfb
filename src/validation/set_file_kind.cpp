// The kinds of file a set may hold in a table's place, as the report names
// them: the same texts on every system.
#include "validation/set_file.hpp"

namespace kfk::validation {

std::string_view kind_text(SetFileKind kind) {
    switch (kind) {
        case SetFileKind::regular: return "Datei";
        case SetFileKind::missing: return "nicht vorhanden";
        case SetFileKind::link: return "symbolische Verknüpfung";
        case SetFileKind::fifo: return "benannte Pipe";
        case SetFileKind::device: return "Gerätedatei";
        case SetFileKind::socket: return "Socket";
        case SetFileKind::directory: return "Verzeichnis";
        case SetFileKind::pseudo_file: return "Datei eines Kernel-Dateisystems wie proc oder sys";
        case SetFileKind::other: break;
    }
    return "keine gewöhnliche Datei";
}

}  // namespace kfk::validation
