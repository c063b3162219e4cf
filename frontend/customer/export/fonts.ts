// Roboto Regular and Bold, read from the system's font files when the front end is built
// (Debian's fonts-roboto-unhinted, installed by scripts/setup.sh) and carried inside this
// module, so a report never needs a font from anywhere at run time.
import type { jsPDF } from 'jspdf';
import regularFile from '/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf?inline';
import boldFile from '/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf?inline';

/** Font names in the document; each face is a family of its own, named as its font file names it. */
export const REGULAR_FONT = 'Roboto';
export const BOLD_FONT = 'Roboto-Bold';

/** The Base64 part of a data: URL. */
function base64Of(dataUrl: string): string {
  return dataUrl.slice(dataUrl.indexOf(',') + 1);
}

/** Embeds both faces in the document as TrueType fonts (Identity-H, so any Greek text shows). */
export function addRobotoFonts(doc: jsPDF): void {
  doc.addFileToVFS('Roboto-Regular.ttf', base64Of(regularFile));
  doc.addFont('Roboto-Regular.ttf', REGULAR_FONT, 'normal');
  doc.addFileToVFS('Roboto-Bold.ttf', base64Of(boldFile));
  doc.addFont('Roboto-Bold.ttf', BOLD_FONT, 'normal');
}
