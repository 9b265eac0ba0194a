// The phases of an update or repair that follow the download of its files.

export function isAfterDownload(state: string): boolean {
  return state === 'verifying' || state === 'applying';
}
