// A picture chosen in a drop zone, held as a data: URL until its form is saved or closed.
import { ref } from 'vue';
import { toast } from '@/shell/toast';
import { fileToDataUrl } from '@/shell/utils';

/** The most a picture may weigh: the web service takes no larger one. */
export const MAX_PICTURE_BYTES = 4 * 1024 * 1024;

export function useHeldPicture() {
  const image = ref<string | null>(null);

  /** Reads the first file of the drop zone's list; a file that cannot be read keeps the earlier one. */
  async function take(files: File[]): Promise<void> {
    const first = files[0];
    if (!first) return;
    if (first.size > MAX_PICTURE_BYTES) {
      toast.error('Η εικόνα είναι πολύ μεγάλη', { description: 'Το μέγιστο μέγεθος εικόνας είναι 4MB.' });
      return;
    }
    try {
      image.value = await fileToDataUrl(first);
    } catch (error) {
      console.error(error);
    }
  }

  return { image, take, forget: () => { image.value = null; } };
}
