// Les conditions d'utilisation et la politique de confidentialité en français. "{email}" est l'adresse de contact.
import type { TermsDocument } from './document';

const text: TermsDocument = {
  terms: [
    {
      heading: "Ce qu'est Tarnwick",
      paragraphs: [
        "Tarnwick est un programme de prise de notes. Vous pouvez l'utiliser sans compte : vos cahiers et vos notes restent alors uniquement sur cet appareil.",
        'Si vous vous connectez avec votre adresse e-mail, vos notes sont aussi conservées sur notre serveur de synchronisation, afin que les mêmes cahiers apparaissent sur chaque appareil où vous êtes connecté.',
      ],
    },
    {
      heading: 'Votre compte',
      paragraphs: [
        "Vous vous connectez avec votre adresse e-mail et un code à usage unique que nous y envoyons. Toute personne pouvant lire vos e-mails peut se connecter à votre compte : protégez donc votre boîte aux lettres.",
      ],
    },
    {
      heading: 'Vos notes',
      paragraphs: [
        "Vos notes vous appartiennent. Nous ne revendiquons aucun droit sur elles ; vous nous autorisez seulement à les conserver et à les transmettre dans la mesure où la synchronisation l'exige.",
        "Vous êtes responsable de ce que vous enregistrez. N'utilisez pas le service pour des contenus illicites ni pour nuire à autrui.",
      ],
    },
    {
      heading: 'Disponibilité',
      paragraphs: [
        "Nous exploitons le service de synchronisation avec soin, mais ne pouvons pas promettre qu'il soit toujours accessible ou sans défaut. Le programme continue de fonctionner hors ligne. Gardez vos propres copies des notes importantes.",
      ],
    },
    {
      heading: 'Responsabilité',
      paragraphs: [
        "Tarnwick est fourni tel quel. Dans les limites permises par la loi, nous ne sommes pas responsables des données perdues ni des dommages indirects. La responsabilité pour faute intentionnelle ou lourde et vos droits légaux de consommateur restent intacts.",
      ],
    },
    {
      heading: 'Fin et modifications',
      paragraphs: [
        "Vous pouvez cesser d'utiliser Tarnwick à tout moment. Pour faire supprimer votre compte et tout ce qui est conservé sur notre serveur, écrivez à {email}. Nous pouvons suspendre les comptes qui abusent du service.",
        'Nous annonçons les modifications de ces conditions suffisamment tôt avant leur entrée en vigueur.',
      ],
    },
  ],
  privacy: [
    {
      heading: 'Responsable',
      paragraphs: ["Le responsable de vos données est l'éditeur de Tarnwick. Vous pouvez nous joindre à {email}."],
    },
    {
      heading: 'Données sur votre appareil',
      paragraphs: [
        "Vos cahiers, notes, images, croquis, cartes mémoire et paramètres sont enregistrés par le programme sur cet appareil. Tant que vous ne vous connectez pas, rien ne quitte l'appareil.",
      ],
    },
    {
      heading: 'Données sur notre serveur',
      paragraphs: [
        "Ce n'est qu'après votre connexion avec votre adresse e-mail que nous conservons sur notre serveur : votre adresse e-mail ; vos cahiers et vos notes avec tout leur contenu, corbeille comprise ; et ce dont la synchronisation a besoin pour fonctionner, comme les identifiants des enregistrements, les heures de modification et les jetons de connexion de vos appareils.",
        'Pour sécuriser le service, le serveur écrit de brefs journaux techniques (heure, adresse IP, type de requête). Ils sont supprimés au bout de 30 jours.',
        "Les connexions au serveur sont chiffrées. Nous n'utilisons votre adresse e-mail que pour vous envoyer des codes de connexion et, rarement, des avis concernant votre compte.",
      ],
    },
    {
      heading: 'Ce que nous ne faisons pas',
      paragraphs: [
        "Tarnwick ne contient ni pistage, ni publicité, ni outil d'analyse. Nous ne vendons pas vos données et ne les partageons avec personne. Pour vous signaler les mises à jour, le programme demande à notre site le numéro de la dernière version ; cette requête ne contient aucune donnée personnelle.",
      ],
    },
    {
      heading: 'Durée de conservation',
      paragraphs: [
        "Nous conservons vos données synchronisées tant que votre compte existe. Les notes que vous supprimez définitivement sur un appareil sont aussi supprimées sur le serveur. Si vous demandez la suppression de votre compte, nous le supprimons avec toutes ses données sous 30 jours.",
      ],
    },
    {
      heading: 'Vos droits',
      paragraphs: [
        "Vous pouvez demander une copie de vos données, leur rectification ou leur effacement, et vous opposer à leur utilisation. Écrivez à {email}. Vous pouvez aussi introduire une réclamation auprès d'une autorité de protection des données.",
      ],
    },
  ],
};

export default text;
