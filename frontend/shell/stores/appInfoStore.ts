// The application's own version and whether the web service names a different latest one.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { z } from 'zod';
import { apiUrl, pageFetch } from '../api';
import { invoke } from '../native';
import { useUserStore } from './user';

const latestSchema = z.object({ version: z.union([z.string(), z.number()]) }).passthrough();

export const useAppInfoStore = defineStore('appInfoStore', () => {
  const appVersion = ref<string | number>(0);
  const hasNewVersion = ref(false);

  async function checkIfNewVersion(): Promise<void> {
    // The web view's own fetch: this request is made before sign-in too, with "Bearer null".
    const response = await pageFetch(apiUrl('/api/app-versions/latest'), {
      method: 'GET',
      headers: { Authorization: `Bearer ${useUserStore().token}`, Accept: 'application/json', 'Content-Type': 'application/json' },
    });
    if (!response.ok) return;
    const latest = latestSchema.safeParse(await response.json());
    if (latest.success && String(latest.data.version) !== String(appVersion.value)) hasNewVersion.value = true;
  }

  async function loadAppVersion(): Promise<void> {
    appVersion.value = await invoke<string>('plugin:app|version');
    await checkIfNewVersion();
  }

  return { appVersion, hasNewVersion, loadAppVersion, checkIfNewVersion };
});

export type AppInfoStore = ReturnType<typeof useAppInfoStore>;
