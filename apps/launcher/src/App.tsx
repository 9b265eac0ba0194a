import { LauncherShell } from './launcher/LauncherShell';
import { useLauncherController } from './useLauncherController';

export function App() {
  const controller = useLauncherController();
  return <LauncherShell controller={controller} />;
}
