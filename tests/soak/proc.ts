// What a process holds, read from /proc: open descriptors, threads and its proportional share of
// memory; and the processes the program started (its web and network processes).
import { readdirSync, readFileSync } from 'node:fs';

export interface Holding {
  descriptors: number;
  threads: number;
  /** Proportional set size in KiB (smaps_rollup). */
  pssKiB: number;
  /**
   * The part of the PSS that is the process's own memory, anonymous and shared (Pss_Anon and
   * Pss_Shmem), in KiB. The rest, pages of files (the libraries' code above all), is shared with
   * every other process that maps them: its share rises and falls as those start and end, which
   * on a busy machine moves the PSS by tens of MiB.
   */
  ownKiB: number;
}

export interface Member {
  pid: number;
  /** "program", "web" or "network" (the kind of WebKit process), else the command name. */
  kind: string;
}

/** The figures of one process, or null once it has ended. */
export function holding(pid: number): Holding | null {
  try {
    const descriptors = readdirSync(`/proc/${pid}/fd`).length;
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const threads = Number(/^Threads:\s+(\d+)/m.exec(status)?.[1]);
    const kib = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1]);
    const pssKiB = kib('Pss');
    const ownKiB = kib('Pss_Anon') + kib('Pss_Shmem');
    if (!Number.isFinite(threads) || !Number.isFinite(pssKiB) || !Number.isFinite(ownKiB)) return null;
    return { descriptors, threads, pssKiB, ownKiB };
  } catch {
    return null;
  }
}

function parentAndName(pid: number): { ppid: number; name: string } | null {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // "pid (name) state ppid ...": the name may hold spaces and parentheses
    const close = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, close);
    const ppid = Number(stat.slice(close + 2).split(' ')[1]);
    return { ppid, name };
  } catch {
    return null;
  }
}

const KINDS: [RegExp, string][] = [[/^WebKitWebProces/, 'web'], [/^WebKitNetworkPr/, 'network']];

/** The program and every process below it (through a sandbox launcher too), the program first. */
export function members(programPid: number): Member[] {
  const children = new Map<number, { pid: number; name: string }[]>();
  for (const entry of readdirSync('/proc')) {
    const pid = Number(entry);
    if (!Number.isInteger(pid)) continue;
    const info = parentAndName(pid);
    if (!info) continue;
    const list = children.get(info.ppid) ?? [];
    list.push({ pid, name: info.name });
    children.set(info.ppid, list);
  }
  const found: Member[] = [{ pid: programPid, kind: 'program' }];
  const walk = (pid: number) => {
    for (const child of children.get(pid) ?? []) {
      const kind = KINDS.find(([pattern]) => pattern.test(child.name))?.[1];
      if (kind) found.push({ pid: child.pid, kind });
      walk(child.pid);
    }
  };
  walk(programPid);
  return found;
}
