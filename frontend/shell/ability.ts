// The window's permission ability: one rule per permission key the user holds.
import { PureAbility } from '@casl/ability';

export type PermissionKey =
  | 'view dashboard'
  | 'view kpis'
  | 'view targets'
  | 'view all book types'
  | 'view mytabulexa'
  | 'edit target'
  | 'edit category'
  | 'create category'
  | 'delete category'
  | 'view users'
  | 'create users'
  | 'edit office';

export type PermissionAbility = PureAbility<string>;

/** A new ability with no rules: every permission test fails. */
export function createPermissionAbility(): PermissionAbility {
  return new PureAbility<string>([]);
}

let windowAbility: PermissionAbility | undefined;

/** The ability of this window, made on first use. */
export function permissionAbility(): PermissionAbility {
  return (windowAbility ??= createPermissionAbility());
}

/** Makes `ability` the one this window's stores update (start routine, tests). */
export function setPermissionAbility(ability: PermissionAbility): void {
  windowAbility = ability;
}

// Every component reaches the window's ability as `$ability` and tests a key with `$can(key)`.
declare module 'vue' {
  interface ComponentCustomProperties {
    $ability: PermissionAbility;
    $can: PermissionAbility['can'];
  }
}
