// Which UI operation the page shows as running. Operations can overlap (cancel runs while a download
// still runs); each one that starts takes the slot, and each one that ends gives back only its own
// claim, so the slot then shows the newest operation still running, or nothing. An operation that ends
// first therefore cannot make the page look idle while another one is still under way.

import type { LauncherUiOperation } from './model';

export type OperationClaim = number;

export class OperationSlot {
  private claims: { claim: OperationClaim; code: LauncherUiOperation }[] = [];
  private nextClaim: OperationClaim = 1;

  take(code: LauncherUiOperation): OperationClaim {
    const claim = this.nextClaim++;
    this.claims.push({ claim, code });
    return claim;
  }

  // Gives back one claim; the result is the code the slot shows from now on.
  release(claim: OperationClaim): LauncherUiOperation | null {
    this.claims = this.claims.filter((entry) => entry.claim !== claim);
    return this.current();
  }

  // The native side reported a failure of the operation in progress: nothing is shown as running.
  clear(): void {
    this.claims = [];
  }

  current(): LauncherUiOperation | null {
    return this.claims.length === 0 ? null : this.claims[this.claims.length - 1].code;
  }
}
