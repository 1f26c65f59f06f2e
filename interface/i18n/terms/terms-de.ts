// Die Nutzungsbedingungen und die Datenschutzerklärung auf Deutsch. "{email}" steht für die Kontaktadresse.
import type { TermsDocument } from './document';

const text: TermsDocument = {
  terms: [
    {
      heading: 'Was Tarnwick ist',
      paragraphs: [
        'Tarnwick ist ein Programm für Notizen. Du kannst es ohne Konto nutzen: Deine Notizbücher und Notizen bleiben dann nur auf diesem Gerät.',
        'Wenn du dich mit deiner E-Mail-Adresse anmeldest, werden deine Notizen zusätzlich auf unserem Synchronisationsserver gespeichert, damit dieselben Notizbücher auf jedem Gerät erscheinen, auf dem du angemeldet bist.',
      ],
    },
    {
      heading: 'Dein Konto',
      paragraphs: [
        'Du meldest dich mit deiner E-Mail-Adresse und einem Einmalcode an, den wir dorthin senden. Wer deine E-Mails lesen kann, kann sich in dein Konto anmelden. Schütze daher dein Postfach.',
      ],
    },
    {
      heading: 'Deine Notizen',
      paragraphs: [
        'Deine Notizen gehören dir. Wir beanspruchen keine Rechte daran; du erlaubst uns nur, sie zu speichern und zu übertragen, soweit die Synchronisation es erfordert.',
        'Du bist für deine Inhalte verantwortlich. Nutze den Dienst nicht für rechtswidrige Inhalte oder um anderen zu schaden.',
      ],
    },
    {
      heading: 'Verfügbarkeit',
      paragraphs: [
        'Wir betreiben den Synchronisationsdienst sorgfältig, können aber nicht versprechen, dass er immer erreichbar und fehlerfrei ist. Das Programm funktioniert auch offline. Bewahre eigene Kopien wichtiger Notizen auf.',
      ],
    },
    {
      heading: 'Haftung',
      paragraphs: [
        'Tarnwick wird so bereitgestellt, wie es ist. Soweit gesetzlich zulässig, haften wir nicht für verlorene Daten oder mittelbare Schäden. Die Haftung für Vorsatz und grobe Fahrlässigkeit sowie deine gesetzlichen Rechte als Verbraucher bleiben unberührt.',
      ],
    },
    {
      heading: 'Beendigung und Änderungen',
      paragraphs: [
        'Du kannst Tarnwick jederzeit nicht mehr nutzen. Um dein Konto und alles, was auf unserem Server gespeichert ist, löschen zu lassen, schreibe an {email}. Wir können Konten sperren, die den Dienst missbrauchen.',
        'Änderungen dieser Bedingungen kündigen wir rechtzeitig vor ihrem Inkrafttreten an.',
      ],
    },
  ],
  privacy: [
    {
      heading: 'Verantwortlich',
      paragraphs: ['Verantwortlich für deine Daten ist der Hersteller von Tarnwick. Du erreichst uns unter {email}.'],
    },
    {
      heading: 'Daten auf deinem Gerät',
      paragraphs: [
        'Deine Notizbücher, Notizen, Bilder, Skizzen, Lernkarten und Einstellungen speichert das Programm auf diesem Gerät. Solange du dich nicht anmeldest, verlässt nichts davon das Gerät.',
      ],
    },
    {
      heading: 'Daten auf unserem Server',
      paragraphs: [
        'Erst wenn du dich mit deiner E-Mail-Adresse anmeldest, speichern wir auf unserem Server: deine E-Mail-Adresse; deine Notizbücher und Notizen mit allen Inhalten, einschließlich des Papierkorbs; und was die Synchronisation zum Funktionieren braucht, etwa Kennungen der Einträge, Änderungszeiten und die Anmelde-Token deiner Geräte.',
        'Zur Sicherheit des Dienstes schreibt der Server kurze technische Protokolle (Zeit, IP-Adresse, Art der Anfrage). Sie werden nach 30 Tagen gelöscht.',
        'Verbindungen zum Server sind verschlüsselt. Deine E-Mail-Adresse verwenden wir nur, um dir Anmeldecodes und selten Hinweise zu deinem Konto zu senden.',
      ],
    },
    {
      heading: 'Was wir nicht tun',
      paragraphs: [
        'Tarnwick enthält kein Tracking, keine Werbung und keine Analyse. Wir verkaufen deine Daten nicht und geben sie an niemanden weiter. Um dich über Updates zu informieren, fragt das Programm unsere Website nach der Nummer der neuesten Version; diese Anfrage enthält keine personenbezogenen Daten.',
      ],
    },
    {
      heading: 'Wie lange wir Daten speichern',
      paragraphs: [
        'Deine synchronisierten Daten speichern wir, solange dein Konto besteht. Notizen, die du auf einem Gerät endgültig löschst, werden auch auf dem Server gelöscht. Wenn du die Löschung deines Kontos verlangst, löschen wir es mit allen Daten innerhalb von 30 Tagen.',
      ],
    },
    {
      heading: 'Deine Rechte',
      paragraphs: [
        'Du kannst Auskunft über deine Daten, eine Kopie, ihre Berichtigung oder Löschung verlangen und ihrer Verwendung widersprechen. Schreibe an {email}. Außerdem kannst du dich bei einer Datenschutzbehörde beschweren.',
      ],
    },
  ],
};

export default text;
