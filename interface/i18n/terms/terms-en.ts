// The terms of service and the privacy policy in English. "{email}" stands for the contact address.
import type { TermsDocument } from './document';

const text: TermsDocument = {
  terms: [
    {
      heading: 'What Tarnwick is',
      paragraphs: [
        'Tarnwick is a note-taking program. You can use it without an account: your notebooks and notes are then kept only on this device.',
        'If you sign in with your e-mail address, your notes are also kept on our synchronisation server, so that the same notebooks appear on every device where you sign in.',
      ],
    },
    {
      heading: 'Your account',
      paragraphs: [
        'You sign in with your e-mail address and a one-time code that we send to it. Anyone who can read your mail can sign in to your account, so keep your mailbox safe.',
      ],
    },
    {
      heading: 'Your notes',
      paragraphs: [
        'Your notes belong to you. We claim no rights to them; you allow us only to store and transfer them as far as synchronisation needs it.',
        'You are responsible for what you store. Do not use the service for unlawful content or to harm others.',
      ],
    },
    {
      heading: 'Availability',
      paragraphs: [
        'We run the synchronisation service with care, but we cannot promise that it is always reachable or free of faults. The program keeps working offline. Keep your own copies of notes that matter to you.',
      ],
    },
    {
      heading: 'Liability',
      paragraphs: [
        'Tarnwick is provided as it is. As far as the law allows, we are not liable for lost data or indirect damage. Liability for intent and gross negligence and your statutory rights as a consumer remain unaffected.',
      ],
    },
    {
      heading: 'Ending and changes',
      paragraphs: [
        'You can stop using Tarnwick at any time. To have your account and everything stored on our server deleted, write to {email}. We may suspend accounts that abuse the service.',
        'We announce changes to these terms in good time before they take effect.',
      ],
    },
  ],
  privacy: [
    {
      heading: 'Who is responsible',
      paragraphs: ['The maker of Tarnwick is responsible for your data. You can reach us at {email}.'],
    },
    {
      heading: 'Data on your device',
      paragraphs: [
        'Your notebooks, notes, pictures, sketches, flash cards and settings are stored by the program on this device. As long as you do not sign in, none of it leaves the device.',
      ],
    },
    {
      heading: 'Data on our server',
      paragraphs: [
        'Only once you sign in with your e-mail address do we keep on our server: your e-mail address; your notebooks and notes with all their contents, including the recycle bin; and what synchronisation needs to work, such as record identifiers, change times and the sign-in tokens of your devices.',
        'To keep the service secure, the server writes short technical logs (time, IP address, kind of request). They are deleted after 30 days.',
        'Connections to the server are encrypted. We use your e-mail address only to send you sign-in codes and, rarely, notices that concern your account.',
      ],
    },
    {
      heading: 'What we do not do',
      paragraphs: [
        'Tarnwick has no tracking, no advertising and no analytics. We do not sell your data or share it with anyone. To tell you about updates, the program asks our website for the number of the newest version; that request carries no personal data.',
      ],
    },
    {
      heading: 'How long we keep data',
      paragraphs: [
        'We keep your synchronised data as long as your account exists. Notes you delete forever on one device are deleted on the server too. When you ask us to delete your account, we delete it and all its data within 30 days.',
      ],
    },
    {
      heading: 'Your rights',
      paragraphs: [
        'You may ask for a copy of your data, its correction or deletion, and object to its use. Write to {email}. You may also complain to a data protection authority.',
      ],
    },
  ],
};

export default text;
