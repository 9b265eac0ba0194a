// Serves the production build on 127.0.0.1 the way the window host does: the start page under the
// host's content security policy, everything else from the build folder, unknown paths falling back
// to the start page.

import { readFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';

export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; img-src 'self' asset:; style-src 'self' 'unsafe-inline'; script-src 'self'";

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

export interface PageServer {
  origin: string;
  close(): Promise<void>;
}

async function readAsset(root: string, requestPath: string): Promise<{ file: string; body: Buffer }> {
  const trimmed = requestPath.replace(/\/$/, '') || '/index.html';
  const candidates = [trimmed, `${trimmed}.html`, `${trimmed}/index.html`, '/index.html'];
  for (const candidate of candidates) {
    const file = path.join(root, path.normalize(candidate));
    if (!file.startsWith(root + path.sep)) continue;
    try {
      return { file, body: await readFile(file) };
    } catch {
      // try the next candidate
    }
  }
  throw new Error(`no asset for ${requestPath}`);
}

export async function startPageServer(distDir: string): Promise<PageServer> {
  const root = path.resolve(distDir);
  const server: Server = createServer((request, response) => {
    const requestPath = decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
    readAsset(root, requestPath).then(
      ({ file, body }) => {
        const extension = path.extname(file);
        const headers: Record<string, string> = {
          'Content-Type': CONTENT_TYPES[extension] ?? 'application/octet-stream',
          'Cache-Control': 'no-store',
        };
        if (extension === '.html') headers['Content-Security-Policy'] = CONTENT_SECURITY_POLICY;
        response.writeHead(200, headers).end(body);
      },
      () => response.writeHead(404).end(),
    );
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
