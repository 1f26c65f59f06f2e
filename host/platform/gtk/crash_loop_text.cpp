// The crash-loop message in English, German, Spanish and French, and the choice among them.
#include "host/platform/gtk/crash_loop_text.h"

#include <cstring>

namespace tarnwick::platform {
namespace {

// The first entry must stay English, because crash_loop_text falls back to kTexts[0] when nothing
// matches. The order of the other entries does not matter, since no two language codes overlap.
constexpr CrashLoopText kTexts[] = {
    {"en", "Tarnwick cannot show its window",
     "The part of Tarnwick that draws the window stopped 3 times within a minute. What was saved is kept; "
     "start Tarnwick again to go on.",
     "Quit"},
    {"de", "Tarnwick kann sein Fenster nicht anzeigen",
     "Der Teil von Tarnwick, der das Fenster zeichnet, ist innerhalb einer Minute dreimal abgestürzt. "
     "Alles Gespeicherte bleibt erhalten; starte Tarnwick neu, um weiterzumachen.",
     "Beenden"},
    {"es", "Tarnwick no puede mostrar su ventana",
     "La parte de Tarnwick que dibuja la ventana se detuvo 3 veces en un minuto. Lo guardado se conserva; "
     "vuelve a abrir Tarnwick para continuar.",
     "Salir"},
    {"fr", "Tarnwick ne peut pas afficher sa fenêtre",
     "La partie de Tarnwick qui dessine la fenêtre s'est arrêtée 3 fois en une minute. Ce qui a été enregistré "
     "est conservé ; relancez Tarnwick pour continuer.",
     "Quitter"},
};

// "de", "de_AT", "de_DE.UTF-8" and "de@euro" all name German.
bool names_language(const char* name, const char* language) {
  const std::size_t length = std::strlen(language);
  if (std::strncmp(name, language, length) != 0) return false;
  // Only a whole code counts. "de_AT" passes because '_' follows "de", but "dez" fails on 'z'. A
  // name shorter than the code fails in strncmp at its terminator, so no read goes past its end.
  const char next = name[length];
  return next == '\0' || next == '_' || next == '.' || next == '@';
}

}  // namespace

const CrashLoopText& crash_loop_text(const char* const* language_names) {
  // The order of the list decides, not the order of the table. For {"pt_BR", "pt", "es", "C"},
  // both pt names match nothing, so "es" gives Spanish. A null or empty list ends in English.
  for (const char* const* name = language_names; name != nullptr && *name != nullptr; ++name) {
    for (const auto& text : kTexts) {
      if (names_language(*name, text.language)) return text;
    }
  }
  return kTexts[0];
}

}  // namespace tarnwick::platform
