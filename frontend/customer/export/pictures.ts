// Pictures for the report: bytes of data: URLs, their real kind, and WebP re-encoded as JPEG.

export type PictureKind = 'PNG' | 'JPEG' | 'GIF' | 'BMP' | 'WEBP';

/** The bytes of a base64 data: URL; throws for anything else. */
export function dataUrlBytes(dataUrl: string): Uint8Array {
  const match = /^data:[^,]*;base64,/i.exec(dataUrl);
  if (!match) throw new Error('picture is not a base64 data: URL');
  const binary = atob(dataUrl.slice(match[0].length).replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function startsWith(bytes: Uint8Array, signature: number[], offset = 0): boolean {
  return signature.every((byte, i) => bytes[offset + i] === byte);
}

/** What the bytes hold, by their signature; null when it is no picture the report can embed. */
export function pictureKind(bytes: Uint8Array): PictureKind | null {
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'PNG';
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return 'JPEG';
  if (startsWith(bytes, [0x47, 0x49, 0x46, 0x38])) return 'GIF';
  if (startsWith(bytes, [0x42, 0x4d])) return 'BMP';
  if (startsWith(bytes, [0x52, 0x49, 0x46, 0x46]) && startsWith(bytes, [0x57, 0x45, 0x42, 0x50], 8)) return 'WEBP';
  return null;
}

/** Bits per sample of a PNG (its header's bit depth). */
export function pngBitDepth(bytes: Uint8Array): number {
  return bytes[24] ?? 0;
}

/**
 * Re-encodes a picture as JPEG of full quality (painted on white, JPEG has no transparency)
 * or as PNG with 8 bits per sample; resolves to the new bytes.
 */
export type PictureReencoder = (bytes: Uint8Array, from: PictureKind, to: 'JPEG' | 'PNG') => Promise<Uint8Array>;

/** The page's own decoder and canvas do the re-encoding. */
export const canvasReencoder: PictureReencoder = async (bytes, from, to) => {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: `image/${from.toLowerCase()}` }));
  try {
    const picture = new Image();
    picture.src = url;
    await picture.decode();
    const canvas = document.createElement('canvas');
    canvas.width = picture.naturalWidth;
    canvas.height = picture.naturalHeight;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2d canvas to re-encode the picture');
    if (to === 'JPEG') {
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, canvas.width, canvas.height);
    }
    context.drawImage(picture, 0, 0);
    return dataUrlBytes(to === 'JPEG' ? canvas.toDataURL('image/jpeg', 1) : canvas.toDataURL('image/png'));
  } finally {
    URL.revokeObjectURL(url);
  }
};
