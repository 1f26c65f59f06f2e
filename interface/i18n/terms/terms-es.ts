// Los términos de servicio y la política de privacidad en español. "{email}" es la dirección de contacto.
import type { TermsDocument } from './document';

const text: TermsDocument = {
  terms: [
    {
      heading: 'Qué es Tarnwick',
      paragraphs: [
        'Tarnwick es un programa para tomar notas. Puedes usarlo sin cuenta: tus cuadernos y notas se guardan entonces solo en este dispositivo.',
        'Si inicias sesión con tu correo electrónico, tus notas se guardan además en nuestro servidor de sincronización, para que los mismos cuadernos aparezcan en todos los dispositivos donde inicies sesión.',
      ],
    },
    {
      heading: 'Tu cuenta',
      paragraphs: [
        'Inicias sesión con tu correo electrónico y un código de un solo uso que te enviamos. Quien pueda leer tu correo puede entrar en tu cuenta, así que protege tu buzón.',
      ],
    },
    {
      heading: 'Tus notas',
      paragraphs: [
        'Tus notas son tuyas. No reclamamos ningún derecho sobre ellas; solo nos permites guardarlas y transmitirlas en la medida en que la sincronización lo requiera.',
        'Eres responsable de lo que guardas. No uses el servicio para contenidos ilegales ni para perjudicar a otros.',
      ],
    },
    {
      heading: 'Disponibilidad',
      paragraphs: [
        'Operamos el servicio de sincronización con cuidado, pero no podemos prometer que esté siempre disponible o libre de fallos. El programa sigue funcionando sin conexión. Guarda tus propias copias de las notas importantes.',
      ],
    },
    {
      heading: 'Responsabilidad',
      paragraphs: [
        'Tarnwick se ofrece tal como es. En la medida en que la ley lo permita, no respondemos de datos perdidos ni de daños indirectos. La responsabilidad por dolo y negligencia grave y tus derechos legales como consumidor no se ven afectados.',
      ],
    },
    {
      heading: 'Fin del uso y cambios',
      paragraphs: [
        'Puedes dejar de usar Tarnwick en cualquier momento. Para que borremos tu cuenta y todo lo guardado en nuestro servidor, escribe a {email}. Podemos suspender las cuentas que abusen del servicio.',
        'Anunciamos los cambios de estos términos con antelación suficiente antes de que entren en vigor.',
      ],
    },
  ],
  privacy: [
    {
      heading: 'Responsable',
      paragraphs: ['El responsable de tus datos es el fabricante de Tarnwick. Puedes escribirnos a {email}.'],
    },
    {
      heading: 'Datos en tu dispositivo',
      paragraphs: [
        'El programa guarda tus cuadernos, notas, imágenes, bocetos, tarjetas de aprendizaje y ajustes en este dispositivo. Mientras no inicies sesión, nada de ello sale del dispositivo.',
      ],
    },
    {
      heading: 'Datos en nuestro servidor',
      paragraphs: [
        'Solo cuando inicias sesión con tu correo electrónico guardamos en nuestro servidor: tu dirección de correo; tus cuadernos y notas con todo su contenido, incluida la papelera; y lo que la sincronización necesita para funcionar, como identificadores de registros, horas de cambio y los tokens de sesión de tus dispositivos.',
        'Para proteger el servicio, el servidor escribe registros técnicos breves (hora, dirección IP, tipo de petición). Se borran a los 30 días.',
        'Las conexiones con el servidor están cifradas. Usamos tu correo solo para enviarte códigos de acceso y, rara vez, avisos sobre tu cuenta.',
      ],
    },
    {
      heading: 'Lo que no hacemos',
      paragraphs: [
        'Tarnwick no tiene seguimiento, ni publicidad, ni analítica. No vendemos tus datos ni los compartimos con nadie. Para avisarte de actualizaciones, el programa pregunta a nuestra web el número de la versión más reciente; esa petición no lleva datos personales.',
      ],
    },
    {
      heading: 'Cuánto tiempo guardamos los datos',
      paragraphs: [
        'Guardamos tus datos sincronizados mientras exista tu cuenta. Las notas que eliminas para siempre en un dispositivo se eliminan también en el servidor. Si nos pides borrar tu cuenta, la borramos con todos sus datos en un plazo de 30 días.',
      ],
    },
    {
      heading: 'Tus derechos',
      paragraphs: [
        'Puedes pedir una copia de tus datos, su rectificación o supresión, y oponerte a su uso. Escribe a {email}. También puedes reclamar ante una autoridad de protección de datos.',
      ],
    },
  ],
};

export default text;
