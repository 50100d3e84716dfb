/*
 * Maps verdicts, and the reasons why a signature could not be checked, to the German words shown
 * in reports.
 */
#include "tse/verdict.hpp"

namespace kfk::tse {

std::string_view verdict_text(Verdict verdict) {
    switch (verdict) {
        case Verdict::valid: return "gültig";
        case Verdict::invalid: return "ungültig";
        case Verdict::not_checkable: return "nicht prüfbar";
    }
    // Reached only by a value that has no case above. Without a default label, compilers can warn
    // about an enumerator the switch misses.
    return "";
}

std::string_view reason_text(Unverifiable reason) {
    switch (reason) {
        // No reason gives an empty text, so callers should ask for one only where the verdict
        // calls for it.
        case Unverifiable::none: return "";
        case Unverifiable::no_finish_record: return "kein Abschluss-Eintrag";
        case Unverifiable::module_or_certificate_missing: return "Modul oder Zertifikat fehlt";
        case Unverifiable::key_serial_mismatch: return "Schlüssel und Seriennummer passen nicht zusammen";
        case Unverifiable::unknown_algorithm: return "unbekanntes Signaturverfahren";
        case Unverifiable::log_time_not_unix: return "Protokollzeit nicht im Format unixTime";
        case Unverifiable::value_missing: return "Wert fehlt";
        case Unverifiable::invalid_public_key: return "öffentlicher Schlüssel ungültig";
    }
    return "";
}

}  // namespace kfk::tse
